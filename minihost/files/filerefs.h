// minihost's fileref table: names (8 characters, upper case) bound to an engine and a path.
// The DISK engine serves plain files; `--fileref NAME=PATH` and yxrdasg fill and empty it.
// A temporary file (TEMPFILE) lives in the session's private directory and goes with its
// fileref; the CATALOG engine names a catalog entry (LIB.CAT.ENTRY.TYPE).
#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace mh {

enum class FileEngine { Disk, Catalog };

struct Fileref {
  std::string name;  // upper case, at most 8 characters, no blanks
  FileEngine engine = FileEngine::Disk;
  std::string path;
  bool temporary = false;  // the host made the file; it is removed with the fileref
};

// Binds name to path on the DISK engine (replacing an earlier binding); false for a name
// that is not 1 to 8 name characters or an empty path.
bool assignFileref(std::string_view name, std::string_view path);
// A fileref chosen by the host for a path (its name may begin with "#").
bool assignTemporaryFileref(std::string_view name, std::string_view path);
// "NAME=PATH" as on the command line.
bool assignFilerefSetting(std::string_view setting);
// The binding of a blank-padded or plain name, or null.
const Fileref* findFileref(std::string_view name);
// Removes a binding (and a temporary file with it).
bool deassignFileref(std::string_view name);
void clearFilerefs();
// Binds a name chosen by the host or the caller (no name check), replacing an earlier one.
void bindFileref(Fileref f);
// Assigned filerefs, and the names of those assigned by the host's services (tests).
size_t filerefCount();
void forEachFileref(const std::function<void(const Fileref&)>& fn);
// The session's private directory for temporary files (0700), made at first use; empty
// before. endSessionFiles removes every temporary fileref, its file and the directory.
const std::string& sessionTempDir(bool make = false);
void endSessionFiles();
// Test switch: every yxropen fails while on.
void failOutputOpens(bool on);
// yxrasgn's part for a name that an xxrpars prepared (engine, TEMPFILE): true when it was
// one, with the status in *status.
bool assignWithSpec(char* fileref, int32_t length, const char* path, int32_t path_length, int32_t* status);
// yxrinfo items 1, 65 and 73 of the fileref named at member (host/files.h FilerefInfo).
int32_t filerefInfo(void* member, int32_t item, void* info);
void dropTemporaryFilerefs();  // the ones the host chose a name for

// Autocall directories, members and line streams still open (tests: none is left).
int autocallHandlesOpen();
int autocallMembersOpened();  // members opened since the program started
// Closes what a session left open (its directories, members and streams) and drops the
// temporary filerefs; the session's end calls it.
void closeSourceHandles();

}  // namespace mh
