// Stages 11, 12 and 14 of a pass: conversion into the board's archive format,
// the advertisement file and the archive comment.
#pragma once
#include <string>

#include "tester/pipeline/run_state.h"

void convert_upload(RunState& state);
void add_advertisement(RunState& state);
void add_archive_comment(RunState& state);
