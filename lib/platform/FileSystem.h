#pragma once

#include <cstdio>
#include <string>

// File operations on native paths (bytes, UTF-8 on this platform). The file
// utilities of the foundation build their narrow and wide forms on these.
namespace plat {

// Absolute, lexically normalised form of a path (no link is resolved); an
// empty result for an empty path or when the working folder is unknown.
std::string fullPath(const std::string& path);

// True when anything (file, folder, link target) exists at the path.
bool pathExists(const std::string& path);

// Copies the bytes and the permission bits of a regular file. Without
// overwrite an existing target is left alone and the call fails. The target
// is written through a temporary file in its folder, so it is either the old
// or the complete new file.
bool copyFile(const std::string& source, const std::string& target, bool overwrite);

// Renames without ever replacing an existing target (renameat2 with
// RENAME_NOREPLACE, else link + unlink for files on file systems without it).
bool moveNoReplace(const std::string& source, const std::string& target);

// Removes a file or a symbolic link (never what a link points at).
bool removeFile(const std::string& path);

// Makes one folder level (mode 0777 less the umask); its parent must exist.
bool makeDir(const std::string& path);

// Removes a folder tree. "." components of the path are dropped first, so
// "link/." names the link. Symbolic links met on the way are removed as
// links, never followed: every level is opened through its parent's
// descriptor, also when a folder is swapped for a link during the walk. The
// path's last component may not be "..". False when the folder cannot be
// opened for listing; true when the walk ran, even if some entries stayed.
bool removeTree(const std::string& path);

bool changeDir(const std::string& path);

// The whole file; false (out untouched) when it cannot be opened or read, or
// is not a regular file (a pipe or a device would never end or never start).
bool readWholeFile(const std::string& path, std::string& out);

// Writes the bytes to a temporary file beside the target, checks every write,
// the flush to disk and the close, and renames it over the target. On any
// failure the temporary file is removed and the old content stays.
bool writeFileAtomic(const std::string& path, const void* data, size_t length);

// Puts a new file with the bytes under the name, never writing through what
// stands there: a link under the name is replaced by the file, not followed,
// and the file is written under a temporary name opened with O_NOFOLLOW and
// renamed over the name once every byte is on disk. A regular file that stood
// there keeps its mode, with owner read and write added; a new file gets 0666
// less the umask.
bool replaceFileNoFollow(const std::string& path, const void* data, size_t length);

// Creates the file empty, or cuts an existing one to zero length.
bool createEmptyFile(const std::string& path);

// Flushes the stream and cuts its file to zero length; the stream's position
// is left alone, so a stream opened for appending writes from byte 0 again.
bool truncateOpenFile(std::FILE* file);

} // namespace plat
