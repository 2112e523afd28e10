/*
 * Creates the shared hook table on first use, all hooks empty.
 */
#include "NavigationHooks.h"

NavigationHooks& GetNavigationHooks()
{
    static NavigationHooks hooks;
    return hooks;
}
