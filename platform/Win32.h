// The Win32 calls the plug-in makes. On Windows this is <windows.h>; elsewhere
// it declares a small stand-in with the same names and meanings, written from
// what the plug-in needs (global memory, strings, message boxes, dialogs, help,
// window metrics), so the same plug-in code builds and runs natively.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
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
typedef void* LPVOID;
typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

#define TRUE 1
#define FALSE 0
#define WINAPI
#define CALLBACK

#define DLL_PROCESS_ATTACH 1

#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040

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

#define HELP_FORCEFILE 0x0009

HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
LPVOID GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);
HGLOBAL GlobalHandle(const void* memory);
HGLOBAL GlobalFree(HGLOBAL memory);

int LoadStringA(HINSTANCE instance, UINT id, char* buffer, int bufferMax);
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);
INT_PTR DialogBoxParamA(HINSTANCE instance, const char* templateName, HWND owner,
                        DLGPROC dialogProc, LPARAM initParam);
BOOL EndDialog(HWND dialog, INT_PTR result);
int GetSystemMetrics(int index);
DWORD GetModuleFileNameA(HINSTANCE module, char* fileName, DWORD size);
BOOL WinHelpA(HWND owner, const char* helpFile, UINT command, uintptr_t data);

#endif
