#pragma once

// The system's API for the tests that call it directly, without winsock.h, which Asio's
// winsock2.h cannot follow. Nothing elsewhere.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif
