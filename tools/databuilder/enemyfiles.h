#pragma once
// The files of enemy kind 1: its property file and a two-state behaviour
// machine (two seconds in state 101, one in 102, and back), written by the
// enemies' own writers.

#include <filesystem>
#include <string>

class EnemyFsm;
class EnemyProperties;

namespace databuilder {

// The names below the data folder, as the enemy manager builds them.
inline constexpr const char* enemyOnePropertyFile = "models/object/en01/en01.pro";
inline constexpr const char* enemyOneFsmFile = "models/object/en01/en01.fsm";

void SampleEnemyProperties(EnemyProperties& properties);
// Fills an empty definition.
void SampleEnemyFsm(EnemyFsm& fsm);

bool WriteEnemyFiles(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
