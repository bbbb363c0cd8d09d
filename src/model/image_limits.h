// Bounds on the periodic images: how many per cell vector, and how many atom
// copies they may draw in all. Images cost no memory of their own (the GPU
// adds each image's offset as it draws), so the bound on copies is what a
// frame can draw without stalling the frame loop; a save with images has a
// bound of its own, since every copy becomes a line of the file.
#pragma once

#include <algorithm>

#include "cmodel.h"

constexpr int max_images_per_axis = 100;
constexpr unsigned long long max_image_atoms = 10000000;
// Atoms a save of the repeated cell may write: some hundreds of megabytes of
// text, and within what the PDB serial columns can number.
constexpr unsigned long long max_saved_atoms = 10000000;

// Brings the counts within both bounds, each at least 1. When the atom
// copies exceed the limit, the count along `keep` (0..2, the one the user
// just set, or -1 for none) is lowered last: the other axes give way first,
// the largest first.
inline void FitImageCounts(int counts[3], unsigned int atoms, int keep = -1) {
  for (int k = 0; k < 3; ++k) counts[k] = std::clamp(counts[k], 1, max_images_per_axis);
  const unsigned long long per_image = std::max(atoms, 1u);
  auto copies = [&]() {
    return per_image * static_cast<unsigned long long>(counts[0]) * static_cast<unsigned long long>(counts[1]) *
           static_cast<unsigned long long>(counts[2]);
  };
  while (copies() > max_image_atoms) {
    int k = -1;
    for (int j = 0; j < 3; ++j)
      if (j != keep && counts[j] > 1 && (k < 0 || counts[j] > counts[k])) k = j;
    if (k < 0) {
      if (keep < 0 || counts[keep] <= 1) break;  // one image of a very large structure
      k = keep;
    }
    // The largest count along k that fits with the others as they are.
    const unsigned long long others = copies() / static_cast<unsigned long long>(counts[k]);
    counts[k] = static_cast<int>(std::max<unsigned long long>(max_image_atoms / others, 1));
  }
}

// Refits the images in force to the structure's atom count (a new, larger
// structure keeps the counts chosen for the previous one). A structure
// without a cell has no images: it is shown once.
inline void FitImagesToAtoms(CModel& model) {
  if (!model.is_periodic) {
    model.SetPbcImages(1, 1, 1);
    return;
  }
  int counts[3] = {model.v_pbc.x, model.v_pbc.y, model.v_pbc.z};
  FitImageCounts(counts, model.GetTotalAtoms());
  model.SetPbcImages(counts[0], counts[1], counts[2]);
}
