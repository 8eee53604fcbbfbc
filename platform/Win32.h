// The Win32 calls the plug-in makes. On Windows this is <windows.h> (and
// <shellapi.h>, for opening the help page); elsewhere it declares a small
// stand-in with the same names and meanings, written from what the plug-in
// needs (global memory, strings, message boxes, dialogs and their controls,
// help, files' presence, window placement and metrics), so the same plug-in
// code builds and runs natively.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>
#else

#include <cstddef>
#include <cstdint>

typedef void* HGLOBAL;
typedef void* HINSTANCE;
typedef void* HWND;
typedef int BOOL;
typedef unsigned int UINT;
typedef unsigned long DWORD;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t INT_PTR;
typedef intptr_t LRESULT;
typedef intptr_t LONG_PTR;
typedef int32_t LONG;
typedef void* LPVOID;
typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

struct RECT {
    LONG left, top, right, bottom;
};
struct POINT {
    LONG x, y;
};

// A value is taken apart as uintptr_t, so integers and pointers work alike and bits above the low
// 32 are dropped: 0x00050012 gives LOWORD 0x12 and HIWORD 5.
#define LOWORD(value) ((unsigned short)((uintptr_t)(value) & 0xFFFF))
#define HIWORD(value) ((unsigned short)(((uintptr_t)(value) >> 16) & 0xFFFF))
// Each half is cut to 16 unsigned bits before the two are joined, so a low value of -1 becomes
// 0xFFFF instead of flooding the high half. MAKEWPARAM(7, 5) is 0x00050007.
#define MAKEWPARAM(low, high) ((WPARAM)(((uintptr_t)(unsigned short)(low)) | \
                                        ((uintptr_t)(unsigned short)(high) << 16)))

#define TRUE 1
#define FALSE 0
#define WINAPI
#define CALLBACK

#define DLL_PROCESS_ATTACH 1

#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040

// The icons are numbers, not separate flags: the warning's 0x30 contains the error's 0x10, so the
// whole icon part must be compared. MB_OK is zero and cannot be tested with &.
#define MB_OK 0x00000000u
#define MB_YESNO 0x00000004u
#define MB_ICONERROR 0x00000010u
#define MB_ICONWARNING 0x00000030u
#define MB_ICONINFORMATION 0x00000040u
#define MB_TASKMODAL 0x00002000u

#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXSIZE 30

#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_HSCROLL 0x0114

#define BN_CLICKED 0
#define EN_KILLFOCUS 0x0200

#define SB_CTL 2
#define SB_LINELEFT 0
#define SB_LINERIGHT 1
#define SB_PAGELEFT 2
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_LEFT 6
#define SB_RIGHT 7
#define SB_ENDSCROLL 8

#define BST_UNCHECKED 0
#define BST_CHECKED 1

#define GWL_STYLE (-16)
// This offset lies past the message result and the procedure pointer: 8 + 8 = 16 in 64 bits, 4 + 4
// = 8 in 32.
#define DWLP_USER ((int)(sizeof(LRESULT) + sizeof(DLGPROC)))
#define SWP_NOSIZE 0x0001
#define SWP_NOZORDER 0x0004

#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_VISIBLE 0x10000000u
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_SYSMENU 0x00080000u
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
#define DS_SETFONT 0x40u
#define DS_MODALFRAME 0x80u
#define BS_PUSHBUTTON 0x0u
#define BS_DEFPUSHBUTTON 0x1u
#define BS_AUTOCHECKBOX 0x3u
#define BS_GROUPBOX 0x7u
#define BS_AUTORADIOBUTTON 0x9u
// Button kinds are numbers in the low four bits. A group box, 7, contains the bits of a check box,
// 3, so mask first and then compare for equality.
#define BS_TYPEMASK 0xFu
#define SS_LEFT 0x0u
#define SS_CENTER 0x1u
#define SS_RIGHT 0x2u
#define ES_LEFT 0x0u
#define SBS_HORZ 0x0u

#define HELP_FORCEFILE 0x0009
#define MAX_PATH 260
#define SW_SHOWNORMAL 1
// All ones at the width of DWORD, which is 64 bits where unsigned long is. A result kept in a
// 32-bit UINT would no longer equal it there.
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u

HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
LPVOID GlobalLock(HGLOBAL memory);
// FALSE comes back both when the last lock goes and when nothing was locked: after two locks the
// first unlock gives TRUE, the second FALSE.
BOOL GlobalUnlock(HGLOBAL memory);
HGLOBAL GlobalHandle(const void* memory);
// Null means the block was freed. A lock does not hold it back, so pointers from GlobalLock end
// with it.
HGLOBAL GlobalFree(HGLOBAL memory);

// Natively returns the characters copied without the closing zero, at most bufferMax - 1: ten
// characters into a buffer of 8 give 7. A missing string gives 0 and an empty text.
int LoadStringA(HINSTANCE instance, UINT id, char* buffer, int bufferMax);
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);
INT_PTR DialogBoxParamA(HINSTANCE instance, const char* templateName, HWND owner,
                        DLGPROC dialogProc, LPARAM initParam);
BOOL EndDialog(HWND dialog, INT_PTR result);
int GetSystemMetrics(int index);
DWORD GetModuleFileNameA(HINSTANCE module, char* fileName, DWORD size);
BOOL WinHelpA(HWND owner, const char* helpFile, UINT command, uintptr_t data);
// Above 32 when the program that opens the file was started.
HINSTANCE ShellExecuteA(HWND owner, const char* operation, const char* file,
                        const char* parameters, const char* directory, int show);
DWORD GetFileAttributesA(const char* fileName);

HWND GetDlgItem(HWND dialog, int id);
BOOL SetDlgItemTextA(HWND dialog, int id, const char* text);
UINT GetDlgItemTextA(HWND dialog, int id, char* text, int textMax);
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
int SetScrollPos(HWND window, int bar, int position, BOOL redraw);
int GetScrollPos(HWND window, int bar);
BOOL SetScrollRange(HWND window, int bar, int minimum, int maximum, BOOL redraw);
BOOL GetScrollRange(HWND window, int bar, int* minimum, int* maximum);
HWND GetParent(HWND window);
HWND GetDesktopWindow();
BOOL GetClientRect(HWND window, RECT* rect);
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL ClientToScreen(HWND window, POINT* point);
// LONG is signed, so a style with WS_POPUP comes back negative. Its 32 bits cannot hold a 64-bit
// pointer, which needs the LongPtr calls below.
LONG GetWindowLongA(HWND window, int index);
// Of the window data only a dialog's DWLP_USER, its procedure's own word (0 until set).
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrA(HWND window, int index);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);

#endif
