// Holds a file open for the end-to-end suite, as a Windows program that
// writes or reads a log does: opened with read and write sharing but
// without sharing its deletion, so that the file cannot be deleted while it
// is held.
//
//   holder.exe PATH read|write
//
// Once the file is open, "ready" goes to standard output. Then, with
// "write", what comes in on standard input is appended to the file; with
// "read", it is thrown away. At the end of the input the file is closed and
// the program ends. Problems end it with status 125.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 || (std::wcscmp(argv[2], L"read") != 0 && std::wcscmp(argv[2], L"write") != 0)) {
    std::fputs("usage: holder.exe PATH read|write\n", stderr);
    return 125;
  }
  const bool writing = std::wcscmp(argv[2], L"write") == 0;
  const HANDLE file =
      CreateFileW(argv[1], writing ? FILE_APPEND_DATA : GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "holder: cannot open the file (error %lu)\n", GetLastError());
    return 125;
  }
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) {
    DWORD written = 0;
    if (writing && (WriteFile(file, buffer, got, &written, nullptr) == 0 || written != got)) {
      std::fprintf(stderr, "holder: cannot write (error %lu)\n", GetLastError());
      CloseHandle(file);
      return 125;
    }
  }
  CloseHandle(file);
  return 0;
}
