// The SessionError a call must throw, as its kind and message, so a test can compare both.
#pragma once
#include "mail/SessionError.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <utility>

namespace qf::test {

// Runs `f`, which must throw SessionError; a call that returns is a failure of the test.
template <typename F>
std::pair<SessionError::Kind, QByteArray> sessionError(F &&f)
{
    try {
        f();
    } catch (const SessionError &e) {
        return {e.kind(), e.message()};
    }
    ADD_FAILURE() << "no SessionError";
    return {SessionError::Kind::Usage, "<none>"};
}

} // namespace qf::test
