#pragma once

// The OpenGL context the web engine shares its frames through. Linking the web
// engine makes Qt create it while the application object is built, which loads
// the system's whole OpenGL stack (on a software display, Mesa and LLVM) at
// every start, though only the file viewer and the PDF export use the web
// engine. Reserved empty before the application object, it is made real only
// when one of them first needs it.
namespace SharedGraphicsContext {

// Before the application object exists; once per process.
void reserveBeforeApplication();

// Main thread, before the first web engine page or profile: makes the reserved
// context real. Later calls, and calls in a process that reserved nothing, do
// nothing.
void makeReadyForWebEngine();

}  // namespace SharedGraphicsContext
