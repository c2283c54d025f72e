/*
 * Picks one overwrite policy from three stored flags, testing them in reverse order of
 * application.
 */
#include "preferences/OverwritePolicy.h"

OverwritePolicy overwritePolicyOf(bool ask, bool overwrite, bool rename)
{
    if (rename)
        return OverwritePolicy::Rename;
    // Example: ask and overwrite both true give Overwrite, since Ask is tested last.
    if (overwrite)
        return OverwritePolicy::Overwrite;
    if (ask)
        return OverwritePolicy::Ask;
    return OverwritePolicy::None;
}
