// The ODBC headers, on Windows after the system's own, which they build on.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <windows.h>
// The calls by their own names: the narrow ones stay narrow in a UNICODE build (Qt's).
#define SQL_NOUNICODEMAP
#endif
#include <sql.h>
#include <sqlext.h>
