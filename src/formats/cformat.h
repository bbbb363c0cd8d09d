// Telling a structure file's format from its name and first lines, and the
// format names the command line, the settings file and the windows use.
#pragma once

#include <string>

#include "file_format.h"

// The format of `path`: from its name where the name says it (.xyz, .pdb,
// POSCAR..., XDATCAR..., .cif with or without an _atom_site.Cartn_x loop), otherwise from
// the first lines of the file. FileFormat::unknown with a reason in
// `why` when neither tells.
FileFormat DetectFormat(const std::string& path, std::string& why);

// The format the name alone gives, or FileFormat::unknown. A ".cif" name
// gives FileFormat::cif; the file decides between CIF and mmCIF.
FileFormat FormatFromName(const std::string& path);

// The format the text at the start of a file gives, or
// FileFormat::unknown.
FileFormat FormatFromText(const std::string& head);

// The option names of the format table ("xyz", "vasp", ..., and "poscar",
// "contcar"), "auto" (any case); FileFormat::unknown for anything else.
FileFormat FormatFromOption(const std::string& name);

// The format names FormatFromOption takes, as messages list them:
// "xyz, vasp, xdatcar, pdb, cif, mmcif".
const std::string& FormatOptionNames();

// The short lower-case name of a format number ("xyz", "auto"...), "" for
// a number that is no format.
const char* FormatName(FileFormat fmt);
