#pragma once

// Plain functions through which a program without Qt uses Vestra's account
// and service windows. The host loads libVestra.so, calls UI_Load once and
// then the others, all on the thread that called UI_Load (it becomes Qt's
// GUI thread). UI_IsLogin and UI_GetUserId also answer before UI_Load; the
// other functions do nothing, or answer false, before UI_Load and after
// UI_Unload.
//
// Texts are NUL-terminated wide strings (UTF-32 on this platform). A bool
// result is one byte. Usable from C and C++.

#include <stddef.h>

#ifdef __cplusplus
#define VESTRA_UI_API extern "C" __attribute__((visibility("default")))
#else
#include <stdbool.h>
#define VESTRA_UI_API __attribute__((visibility("default")))
#endif

// Creates the Qt application object (from this process's own command line),
// Vestra's folders, log and settings, the account orchestration object and
// the pooled HTTP client. Later calls do nothing.
VESTRA_UI_API void UI_Load(void);
// Stops the pooled HTTP client and the session's HTTP core and closes the log
// and settings; the host calls it last, before it unloads the library.
VESTRA_UI_API void UI_Unload(void);
// The product identity; set it before any login function.
VESTRA_UI_API void UI_SetProduct(int type, const wchar_t* id, const wchar_t* name, const wchar_t* version);
// Adds the translation "<library folder>/language/Sorvik_<code>.qm"; when that
// file is missing the texts stay as they were.
VESTRA_UI_API void UI_SetLanguage(const wchar_t* language);
// The login dialog (modal); true when an account is logged in afterwards.
VESTRA_UI_API bool UI_Login(void);
// Resumes the cached session of the stored account; true when a cached token
// was found. The server's answer arrives while Qt's events are processed.
VESTRA_UI_API bool UI_PreLogin(void);
// Ends the session, forgets the stored account and announces the logout.
VESTRA_UI_API void UI_Logout(void);
VESTRA_UI_API bool UI_IsLogin(void);
// The device's numeric user id, shared by the maker's products; 0 until a
// product identity is set.
VESTRA_UI_API int UI_GetUserId(void);
// Asks the server for a newer version. A manual check also shows a version
// that the user chose to ignore, and says so when there is none.
VESTRA_UI_API void UI_CheckUpdate(bool manual);
// The about dialog (modal).
VESTRA_UI_API void UI_ShowAboutDialog(void);
// Opens the customer-service page; the point is not used.
VESTRA_UI_API void UI_ShowCustomerWidget(int x, int y);
// The account popup, the middle of its top edge at the screen point (x, y).
VESTRA_UI_API void UI_ShowUserWidget(int x, int y);
// Runs Qt's event processing for the given time (0: only what is pending):
// replies of the web API, timers and windows that are not modal. A host
// without an event loop that Qt shares calls it between its own work.
VESTRA_UI_API void UI_ProcessEvents(int milliseconds);
