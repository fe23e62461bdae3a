#include "src/ui/SymbolTextBox.h"

SymbolTextBox::SymbolTextBox() = default;
SymbolTextBox::~SymbolTextBox() = default;
void SymbolTextBox::Release() {}
void SymbolTextBox::LoadStage(std::int32_t) {}
int SymbolTextBox::ReadInpTable(const char*) { return 0; }
int SymbolTextBox::ReadInpBytes(const std::uint8_t*, std::size_t) { return 0; }
void SymbolTextBox::FreeTable() {}
void SymbolTextBox::BeginMessage(std::int32_t) {}
std::int32_t SymbolTextBox::GetNextMessage(std::int32_t) const { return 0; }
std::int32_t SymbolTextBox::GetMessageKind(std::int32_t) const { return 0; }
int SymbolTextBox::ShowAll(std::int32_t, std::int32_t, std::int32_t) { return 0; }
void SymbolTextBox::ShiftMessage(std::int32_t, std::int32_t, std::int32_t) {}
int SymbolTextBox::Update(float) { return 1; }
void SymbolTextBox::Render() {}
