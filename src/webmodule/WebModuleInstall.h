#pragma once

// Fills in WebModule's table with this module's functions.
void installWebModule();
