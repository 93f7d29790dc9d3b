#pragma once

// Broadcast WAV, all of it: the texts a take's files say about themselves,
// the writer, and the edits and reads of finished files.
#include "engine/BroadcastWavFiles.h"
#include "engine/BroadcastWavText.h"
#include "engine/BroadcastWavWriter.h"
