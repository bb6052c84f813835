#pragma once
// The fixture site in a thread of its own, for the benchmarks: it builds and
// sends every page there, so that its work stays out of the measured
// thread's stalls, and its CPU time, read from that thread's clock, can be
// left out of the figures: a real site is not the watcher's cost.

#include "bench/process_tree.h"
#include "demo_site/fixture_site.h"

#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <pthread.h>

namespace quarn::bench {

class SiteThread : public QThread {
public:
    SiteThread(int flights, bool heavy, int fillDelayMs) : flights_(flights), heavy_(heavy), fillDelayMs_(fillDelayMs)
    {
    }
    ~SiteThread() override
    {
        quit();
        wait();
    }
    double cpuSeconds() const { return ClockSeconds(clock_); }

    // What the site has sent so far; safe from any thread once it is ready.
    qint64 bytesServed() const
    {
        const FixtureSite *site = site_;
        return site ? site->bytesServed() : 0;
    }
    qsizetype requestsServed() const
    {
        const FixtureSite *site = site_;
        return site ? site->served().size() : 0;
    }

    QSemaphore ready;
    SiteConfig config; // empty when the site cannot listen

protected:
    void run() override
    {
        clockid_t clock;
        pthread_getcpuclockid(pthread_self(), &clock);
        clock_ = clock;
        FixtureSite site;
        if (site.listen()) {
            site.setFlightCount(flights_);
            site.setFillDelayMs(fillDelayMs_);
            site.setFirstPrice(800);
            site.setHeavyPages(heavy_);
            config = site.config();
            site_ = &site;
        }
        ready.release();
        exec();
        site_ = nullptr;
    }

private:
    int flights_;
    bool heavy_;
    int fillDelayMs_;
    std::atomic<FixtureSite *> site_{nullptr};
    std::atomic<clockid_t> clock_{CLOCK_THREAD_CPUTIME_ID};
};

} // namespace quarn::bench
