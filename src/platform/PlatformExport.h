// Symbol export of the agent's stand-in libraries. A library exports what it
// defines while it is built; its users need no import marking (the Windows
// linker resolves functions through the import library and data by auto-import),
// so the same header serves the real libraries and the test fakes.
#ifndef NORVA_PLATFORM_EXPORT_H
#define NORVA_PLATFORM_EXPORT_H

#if defined(_WIN32)
#define NORVA_DLL_EXPORT __declspec(dllexport)
#else
#define NORVA_DLL_EXPORT __attribute__((visibility("default")))
#endif

#if defined(KSUUTIL_BUILDING)
#define KSUUTIL_API NORVA_DLL_EXPORT
#else
#define KSUUTIL_API
#endif
#if defined(KSUIPC_BUILDING)
#define KSUIPC_API NORVA_DLL_EXPORT
#else
#define KSUIPC_API
#endif
#if defined(NORVAMONITOR_BUILDING)
#define NORVAMONITOR_API NORVA_DLL_EXPORT
#else
#define NORVAMONITOR_API
#endif
#if defined(NORVAMT_BUILDING)
#define NORVAMT_API NORVA_DLL_EXPORT
#else
#define NORVAMT_API
#endif
#if defined(NORVACONFIG_BUILDING)
#define NORVACONFIG_API NORVA_DLL_EXPORT
#else
#define NORVACONFIG_API
#endif

#if defined(__MINGW32__)
// mingw's printf is the C99 one (__USE_MINGW_ANSI_STDIO), so check against that.
#define NORVA_PRINTF_FORMAT(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#elif defined(__GNUC__)
#define NORVA_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define NORVA_PRINTF_FORMAT(fmt, args)
#endif

#endif
