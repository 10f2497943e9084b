#pragma once

#include <QString>

// Who runs the process and where that user's own folders are. Every per-user
// folder of the product derives from these, so tests only have to point HOME
// and the XDG variables somewhere else.
namespace plat {

// Login name of the user that runs the process (from the password database,
// else $USER); never empty: "user" when nothing names the account.
QString userName();

// $HOME, else the home folder of the password database.
QString homeDir();

// XDG base folders: the variable when it holds an absolute path, else the
// default below the home folder (~/.local/share, ~/.config, ~/.cache).
QString dataHome();
QString configHome();
QString cacheHome();

// The private per-user folder for sockets and lock files: $XDG_RUNTIME_DIR
// when it is an absolute path to a folder owned by this user and closed to
// others; otherwise "<cacheHome>/torvane-runtime", made private with
// ensurePrivateDir. A fixed name in the shared temp folder would not do:
// another user could create it first and so block every socket and lock of
// ours. Empty when no such folder can be had.
QString runtimeDir();

// Why runtimeDir() is not $XDG_RUNTIME_DIR ("XDG_RUNTIME_DIR is not set",
// "... is not a private folder"); empty when it is. For the log of the
// programs that serve sockets.
QString runtimeDirFallbackReason();

// Creates the folder and its missing parents; the folder itself gets mode
// 0700 (parents that are created on the way get it too). True when the folder
// exists afterwards.
bool makePrivateDir(const QString& path);

// Makes the folder (as makePrivateDir) and checks that it is ours alone: a
// real folder, not a link, owned by this user. An own folder that others may
// enter is narrowed to 0700; a folder of someone else, or a link, is refused
// (false).
bool ensurePrivateDir(const QString& path);

} // namespace plat
