#pragma once

class ViewController;

// The support console over a screen: one operation word ("settings_edit",
// "generate_snapshot", and in developer mode "generate_dummy"), then what it
// opens, all presented over that screen.
void presentAdvancedOperations(ViewController* over);
