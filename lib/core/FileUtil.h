#pragma once

#include <string>

// Path, file and folder helpers, each in a narrow form (bytes of the system
// code page, UTF-8 here) and a wide form (one unit per code point). Failures
// are results (false or an empty text); nothing throws or logs. '/' is the
// only path separator.

std::string getFullPath(const std::string& path);
std::wstring getFullPath(const std::wstring& path);

// Copies a regular file; without overwrite an existing target makes it fail.
bool copyFile(const std::string& source, const std::string& target, bool overwrite);
bool copyFile(const std::wstring& source, const std::wstring& target, bool overwrite);

// True for an existing file or folder.
bool isFileExist(const std::string& path);
bool isFileExist(const std::wstring& path);

// Last component after the last '/' ("/a/sub/" gives "sub"); a name without
// a folder part gives an empty text.
std::string getFileName(const std::string& path);
std::wstring getFileName(const std::wstring& path);

// Files have no hidden attribute to set here (hiding is a matter of the name),
// so this always answers false: nothing was hidden.
bool hideFile(const std::string& path);
bool hideFile(const std::wstring& path);

// Makes the folder and its missing parents.
bool createDirectory(const std::string& path);
bool createDirectory(const std::wstring& path);

// The whole file as bytes; false, out untouched, when it cannot be read or is
// not a regular file.
bool readFile(const std::string& path, std::string& out);
bool readFile(const std::wstring& path, std::string& out);

bool deleteFile(const std::string& path);
bool deleteFile(const std::wstring& path);

// Renames; an existing target is never replaced (the call fails instead).
bool moveFile(const std::string& source, const std::string& target);
bool moveFile(const std::wstring& source, const std::wstring& target);

// Removes a folder tree without following symbolic links. True when the walk
// ran (entries that could not be removed may remain), false when the folder
// cannot be listed.
bool deleteDirectory(const std::string& path);
bool deleteDirectory(const std::wstring& path);

// Folder part of the absolute path, separator included ("/a/b/" and "/a/b"
// give "/a/"); "/" gives an empty text.
std::string getParentPath(const std::string& path);
std::wstring getParentPath(const std::wstring& path);

bool changeDirectory(const std::string& path);
bool changeDirectory(const std::wstring& path);

// Extension of getFileName() from its last '.', the dot included.
std::string getFileExtension(const std::string& path);
std::wstring getFileExtension(const std::wstring& path);

// True when getFileName() contains a '.'.
bool hasFileExtension(const std::string& path);
bool hasFileExtension(const std::wstring& path);

bool createEmptyFile(const std::string& path);
bool createEmptyFile(const std::wstring& path);

// Replaces the file's content atomically: the old content stays unless every
// byte was written, flushed and closed.
bool writeFile(const std::string& path, const std::string& data);
bool writeFile(const std::string& path, const void* data, int length);
bool writeFile(const std::wstring& path, const std::string& data);
bool writeFile(const std::wstring& path, const void* data, int length);

// Splits a command line: double quotes group (and are dropped), blanks, tabs
// and line ends separate, there is no escape character. The pointer table and
// the texts live in one allocation; release it with freeArgv. The count of
// arguments goes to *count; the table ends with a null entry.
char** commandLineToArgv(const char* commandLine, int* count);
void freeArgv(char** argv);

// True on x86_64 and ia64 machines (TORVANE_MACHINE_ARCH overrides).
bool is64BitSystem();

// Takes the named mutex when nobody holds it and keeps it until the process
// ends (false); true when it is held already, by this process or another.
bool isMutexExist(const std::wstring& name);

// Sum of the four bytes of the value.
int sumBytes(unsigned int value);

// |b - a| < epsilon, strictly.
bool isFloatEqual(float a, float b, float epsilon);
