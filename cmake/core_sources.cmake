# The sources of the GL-free core, by name (src/NAME.cpp): the main build
# and the fuzzing build compile the same list.
set(VORN_CORE_NAMES cfile cmodel cbonds cbonds_wrap cundo cmeasure cxyz cpdb cvasp ccif cformat ctrack cpalette
                    ctrajectory atom_bricks bond_list visible_scan)
