#pragma once
// Files that must be the user's own: the crash records and their folder,
// the installer download. Every call here looks at a path's last component
// itself and never follows a link there.
#include <cstdint>
#include <string>

namespace platform::files {

// Whether `dir` is a real folder (not a link) of this user that no other
// user may read, write or enter. False with `why` saying what is wrong.
bool is_private_dir(const std::string& dir, std::string* why);

// What is at `path` itself (a link is not followed).
struct Entry
{
    bool exists = false;
    bool link = false;
    bool regular = false;   // a plain file, not a link
    bool own = false;       // owned by this user
    std::uint64_t size = 0; // of a plain file
};
Entry inspect(const std::string& path);

// Opens a plain file of this user for reading, without following a link.
// A descriptor (the caller closes it, or hands it to QFile with
// AutoCloseHandle), or -1 with `why` set.
int open_own_file(const std::string& path, std::string* why);

// Reads a whole plain file of this user, opened as open_own_file does. False
// (with `why`) when it cannot be opened or is larger than max_bytes.
bool read_own_file(const std::string& path, std::uint64_t max_bytes, std::string* contents, std::string* why);

// Removes what is at `path` (a file or a link, never what a link points to)
// and creates a new, empty file there that only this user may use, failing
// when anything got there in between. A descriptor open for writing, or -1
// with `why` set.
int create_new_file(const std::string& path, std::string* why);

// Closes a descriptor returned above that was not handed on.
void close_file(int fd);

// This user's login name and home folder ("" when unknown); the home folder
// as the environment names it and as the user database has it.
std::string user_name();
std::string home_dir_from_environment();
std::string home_dir_from_account();

} // namespace platform::files
