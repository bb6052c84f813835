#pragma once
// The folder where Quarn's programs of one user meet: the sockets of the
// running watches and of the page service. Only this user may reach it, so
// that no other user of the machine can pose as a running watch or listen
// in on one: it is "quarn" in the desktop's runtime folder
// ($XDG_RUNTIME_DIR), or where there is none, in the private folder Qt makes
// for the user under the temporary folder (/tmp/runtime-<user>, mode 0700).

#include "core/outcome.h"

#include <QString>

namespace quarn {

// The folder, or why there is none, in words for the user.
struct RuntimeFolder : Outcome {
    QString path; // mode 0700, owned by this user; empty on failure
};

// Makes the folder where it is missing and refuses one that another user
// owns or that others may enter (its rights are not widened or taken over).
RuntimeFolder UserRuntimeFolder();

// A socket address holds 108 bytes with its ending zero; a longer path
// cannot be listened on.
bool FitsSocketAddress(const QString &path);

} // namespace quarn
