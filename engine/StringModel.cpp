#include "engine/StringModel.h"

namespace tovalin
{
void StringModel::prepare (double rate) { sampleRate = rate; }
void StringModel::release() noexcept {}
void StringModel::clear() noexcept {}
void StringModel::setFrequency (float, float) noexcept {}
float StringModel::processSample (float, float, float, bool, float, float) noexcept { return 0.0f; }
} // namespace tovalin
