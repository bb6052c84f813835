#pragma once
// How an operation that can fail reports it, everywhere in Quarn: an
// Outcome, done or failed with why in words the user can read (the system's
// own words where they are the best there is). An operation that ends at
// once returns it; one that ends later hands it to its callback; one that
// gives a value returns a Result, the value beside the outcome. A service
// whose state can go bad between operations (the price history's file)
// keeps the outcome of its latest one and signals when it changes.
//
// Nothing else reports failure: no QString *problem out-parameters, no bool
// without its reason. Whoever tells the user (a notification, a message
// box, a line of the window) decides that; the error boundary keeps what it
// told in quarn.log.

#include <QString>

namespace quarn {

struct Outcome {
    QString problem; // empty: done

    bool ok() const { return problem.isEmpty(); }
    static Outcome failed(QString problem) { return {std::move(problem)}; }

    friend bool operator==(const Outcome &, const Outcome &) = default;
};

// A value, or why there is none; the value is its default where the outcome failed.
template <typename T> struct Result : Outcome {
    T value{};

    static Result done(T value) { return {{}, std::move(value)}; }
    static Result failed(QString problem) { return {{std::move(problem)}, T{}}; }
};

} // namespace quarn
