// The format numbers. Their values are stored in the settings file and
// taken by VORN_FORMAT, so each keeps the number it has always had.
#pragma once

enum class FileFormat : int {
  xyz = 0,
  vasp = 1,
  pdb = 2,
  gau = 3,  // numbers 3-5 are kept for formats without a reader
  dlp = 4,
  zmt = 5,
  cif = 6,      // small-molecule / inorganic CIF
  mmcif = 7,    // PDBx/mmCIF
  xdatcar = 8,  // VASP trajectory
  // Not a format: the reader is chosen from the file's name and first lines.
  automatic = 99,
  unknown = 100,
};

// The number a format is stored as (settings, VORN_FORMAT, messages).
constexpr int StoredFormat(FileFormat f) { return static_cast<int>(f); }

// The format stored as `n`: a format of the format table or automatic;
// unknown for any other number (3-5 included, which have no reader).
FileFormat FormatFromStored(long n);
