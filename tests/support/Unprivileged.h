#pragma once

#include <QByteArray>

#include <functional>
#include <optional>

namespace station::test {

// Runs fn in a forked child that has dropped to the unprivileged user nobody, and gives what fn
// returned; nothing when the child could not drop its rights or did not end normally.
std::optional<QByteArray> RunAsNobody(const std::function<QByteArray()>& fn);

}  // namespace station::test
