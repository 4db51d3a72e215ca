// minihost's fileref table: names (8 characters, upper case) bound to an engine and a path.
// The DISK engine serves plain files; `--fileref NAME=PATH` and yxrdasg fill and empty it.
#pragma once
#include <string>
#include <string_view>

namespace mh {

enum class FileEngine { Disk };

struct Fileref {
  std::string name;  // upper case, at most 8 characters, no blanks
  FileEngine engine = FileEngine::Disk;
  std::string path;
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
bool deassignFileref(std::string_view name);
void clearFilerefs();
void dropTemporaryFilerefs();  // the ones the host chose a name for

// Autocall directories, members and line streams still open (tests: none is left).
int autocallHandlesOpen();
int autocallMembersOpened();  // members opened since the program started
// Closes what a session left open (its directories, members and streams) and drops the
// temporary filerefs; the session's end calls it.
void closeSourceHandles();

}  // namespace mh
