// Start-up initialisers of the runtime's components, called in order by startup.cpp.
#pragma once
