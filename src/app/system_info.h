// system_info.h: the two probes of the machine at start-up. The DirectX detection has nothing to
// find on this system (its libraries do not exist here), so the version scripts read as system
// variable 3 is always 0. The system survey only removes an old machine report (info.txt).
#pragma once

// Sets directXMajorVersion (0 here). Runs once, with the one-time tables.
void DetectDirectXVersion();
// Deletes "info.txt" in the current folder when it exists. Runs when GPU drawing is configured.
void RunSystemSurvey();
