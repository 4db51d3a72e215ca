// minihost's catalogs (vector 39): a library is a directory, a catalog a sub-directory, a
// member one file holding its type and records. WORK is a private temporary directory
// that goes with the session. Tests assign librefs and inject failures here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mh {

// Assigns a libref (up to 8 characters) to an existing directory.
bool assignLibrary(const std::string& libref, const std::string& directory);
// The directory of a libref ("WORK" is made on first use); empty when unassigned.
std::string libraryPath(const std::string& libref);

// Closes a member opened for writing without writing it: the member keeps what it had.
void discardMember(void* member);

// Program text goes on to its next statement: a member file read before is compared with
// its file again at its next open (within a statement, once: a macro's calls open it each time).
void newStatement();

// The Nth call from now (1 = the next) of service ("ylmwrit", ...; null: any catalog
// service) fails with status; n = 0 switches it off.
void failCatalogCall(const char* service, int64_t n, int32_t status);


// Reads a member's records (MACRO members of WORK.QOVMACR and the like) for listings.
struct MemberRecords {
  std::string name;
  std::vector<std::string> records;
  std::string description;
};
// The members of one type in catalog `catalog` of libref, by name; false when the catalog
// cannot be read.
bool readMembers(const std::string& libref, const std::string& catalog, const std::string& type,
                 std::vector<MemberRecords>* out);

}  // namespace mh
