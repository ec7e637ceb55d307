#pragma once

class ViewController;

// "Setting Unavailable": what a settings row answers when what it opens is
// not part of this build. Presented over the given screen.
void presentSettingUnavailable(ViewController* over);
