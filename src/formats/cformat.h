// Telling a structure file's format from its name and first lines, and the
// format names the command line, the settings file and the windows use.
#pragma once

#include <string>

// The format of `path`: from its name where the name says it (.xyz, .pdb,
// POSCAR..., XDATCAR..., .cif with or without an _atom_site.Cartn_x loop), otherwise from
// the first lines of the file. INPUT_FILE_TYPE_UNKNOWN with a reason in
// `why` when neither tells.
int DetectFormat(const std::string& path, std::string& why);

// The format the name alone gives, or INPUT_FILE_TYPE_UNKNOWN. A ".cif" name
// gives INPUT_FILE_TYPE_CIF; the file decides between CIF and mmCIF.
int FormatFromName(const std::string& path);

// The format the text at the start of a file gives, or
// INPUT_FILE_TYPE_UNKNOWN.
int FormatFromText(const std::string& head);

// "xyz", "vasp", "xdatcar", "pdb", "cif", "mmcif", "auto" (any case) and the names
// FormatName gives; INPUT_FILE_TYPE_UNKNOWN for anything else.
int FormatFromOption(const std::string& name);

// The format names FormatFromOption takes, as messages list them.
inline constexpr const char format_option_names[] = "xyz, vasp, xdatcar, pdb, cif, mmcif";

// The short lower-case name of a format number ("xyz", "auto"...), "" for
// a number that is no format.
const char* FormatName(int fmt);
