#include "runtime/second_build/second_build.h"

namespace nadrel {
namespace {

alignas(kHeapAlignment) constexpr HeapLinks kEmptyBlock{};

float draw24Bits(nad_RandomNumber* generator) { return static_cast<float>(nad_RandomNumber_get(generator) >> 8); }

double draw53Bits(nad_RandomNumber* generator) {
  const uint64_t high = nad_RandomNumber_get(generator);
  return static_cast<double>(high << 21 | nad_RandomNumber_get(generator) >> 11);
}

}  // namespace

const char* nadrel_Common_getVersion() { return "Nadrel Common Ver.1.3.0 2020/08/21"; }

void* nad_com_Heap2_malloc(nad_Heap2* heap, uint32_t size) { return allocateFromHeap(heap, size, &kEmptyBlock); }
nad_Result nad_com_Heap2_free(nad_Heap2* heap, void* memory) { return releaseToHeap(heap, memory, &kEmptyBlock); }
nad_Result nad_com_destruct_Heap2(nad_Heap2* heap) { return destructHeap(heap, &kEmptyBlock); }
nad_Result nad_com_destruct_Env(nad_Env* env) { return nad_com_destruct_Heap2(env); }

float nad_com_RandomNumber_nextFloat32(nad_RandomNumber* generator) { return draw24Bits(generator) / (0x1p24f - 1); }
float nad_com_RandomNumber_nextFloat32ex(nad_RandomNumber* generator) { return draw24Bits(generator) * 0x1p-24f; }
double nad_com_RandomNumber_nextFloat64(nad_RandomNumber* generator) { return draw53Bits(generator) / (0x1p53 - 1); }
double nad_com_RandomNumber_nextFloat64ex(nad_RandomNumber* generator) { return draw53Bits(generator) * 0x1p-53; }

}  // namespace nadrel
