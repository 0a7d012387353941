// libpq, loaded the first time it is needed: a program that works on the
// files never maps it (nor the TLS and Kerberos libraries it needs).  Only
// the store on PostgreSQL includes this header: it brings libpq's own.
#pragma once

#include <libpq-fe.h>

#include <string>

namespace pg {

// The calls of libpq this program makes.
#define AIRTICKET_LIBPQ(X)                                                                         \
    X(PQbackendPID)                                                                                \
    X(PQclear)                                                                                     \
    X(PQconsumeInput)                                                                              \
    X(PQcmdTuples)                                                                                 \
    X(PQconnectdbParams)                                                                           \
    X(PQconnectionNeedsPassword)                                                                   \
    X(PQconninfoFree)                                                                              \
    X(PQconninfoParse)                                                                             \
    X(PQenterPipelineMode)                                                                         \
    X(PQerrorMessage)                                                                              \
    X(PQexec)                                                                                      \
    X(PQexecPrepared)                                                                              \
    X(PQexitPipelineMode)                                                                          \
    X(PQflush)                                                                                     \
    X(PQfreemem)                                                                                   \
    X(PQfinish)                                                                                    \
    X(PQgetResult)                                                                                 \
    X(PQgetisnull)                                                                                 \
    X(PQgetlength)                                                                                 \
    X(PQgetvalue)                                                                                  \
    X(PQisBusy)                                                                                    \
    X(PQntuples)                                                                                   \
    X(PQpipelineSync)                                                                              \
    X(PQprepare)                                                                                   \
    X(PQputCopyData)                                                                               \
    X(PQputCopyEnd)                                                                                \
    X(PQresultErrorField)                                                                          \
    X(PQresultErrorMessage)                                                                        \
    X(PQresultStatus)                                                                              \
    X(PQsendPrepare)                                                                               \
    X(PQsendQuery)                                                                                 \
    X(PQsendQueryPrepared)                                                                         \
    X(PQsetNoticeProcessor)                                                                        \
    X(PQsetnonblocking)                                                                            \
    X(PQsocket)                                                                                    \
    X(PQstatus)

// libpq's calls, found in the library loaded; `loaded` false, and why in
// `error`, when it cannot be loaded or lacks one of them.
struct Libpq {
#define AIRTICKET_DECLARE(f) decltype(&::f) f = nullptr; // NOLINT(bugprone-macro-parentheses)
    AIRTICKET_LIBPQ(AIRTICKET_DECLARE)
#undef AIRTICKET_DECLARE
    bool loaded = false;
    std::string error;
};

// The library, loaded on the first call.
const Libpq& lib();

} // namespace pg
