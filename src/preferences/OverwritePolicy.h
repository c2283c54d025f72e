#pragma once

// What the job does with an output file that already exists, as the Settings dialog's three
// radio buttons hold it. None is a group with no button selected; the job then overwrites.
enum class OverwritePolicy
{
    None,
    Ask,
    Overwrite,
    Rename
};

// The button left selected when the stored "Ask", "Overwrite" and "Rename" values are applied
// to the group in that order: checking a button clears the others, clearing the selected one
// leaves none. So the last of the three that is true wins, and with none true none is selected.
OverwritePolicy overwritePolicyOf(bool ask, bool overwrite, bool rename);
