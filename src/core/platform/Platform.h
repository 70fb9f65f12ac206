#pragma once

// To go: a stand-in for the headers below until every file includes the one it uses.
#include "platform/Console.h"
#include "platform/LocalFiles.h"
#include "platform/LocalProgram.h"
#include "platform/TcpSocket.h"
#include "platform/TextEncoding.h"
