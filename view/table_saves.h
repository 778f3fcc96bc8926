// The view's saves, through Drive::SaveSorted: each table is rebuilt from its entries in their
// current order, and those that changed are written as one journalled, verified save. A
// refusal writes nothing.
#pragma once

#include <string>
#include <vector>

class Directory;
class Drive;

// Saves folder's table, and when recursive the table of every folder below it. False with the
// reason in error; a failed recursive save may close the volume (VolumeIsOpen tells).
bool SaveFolderTables(Drive& drive, Directory* folder, bool recursive, std::string& error);
// Saves the tables of the given folders (each on its own, not those below) as one save.
bool SaveTablesOf(Drive& drive, const std::vector<Directory*>& folders, std::string& error);
