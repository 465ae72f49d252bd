// `animefx join`: segments that shards of a render wrote (render --shard),
// put end to end by copying their packets (document/video_files.h).
//
//   animefx join -o OUTPUT [--audio-from INPUT] SEGMENT...
#pragma once

#include <QByteArrayList>
#include <QString>
#include <cstdio>

namespace cli {

QString JoinHelpText();

// Runs the command on the arguments that follow "join"; returns the exit
// status (exit_status.h).
int RunJoin(const QByteArrayList& arguments, std::FILE* out, std::FILE* err);

}  // namespace cli
