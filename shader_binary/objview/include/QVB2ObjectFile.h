//===- QVB2ObjectFile.h - A QVB2 container seen as an object file -----------===//
//
// The view presents every executable blob of a QVB2 container as a section with a symbol, and prints the
// container's text form when it is created. LLVM cannot be taught the container's magic, so callers use the
// factory directly instead of ObjectFile::createObjectFile.
//
//===----------------------------------------------------------------------===//
#ifndef VESK_QVB2OBJECTFILE_H
#define VESK_QVB2OBJECTFILE_H

#include "llvm/MC/SubtargetFeature.h"
#include "llvm/Object/ObjectFile.h"
#include "llvm/Support/raw_ostream.h"

#include <memory>
#include <string>
#include <vector>

namespace vesk {

class QVB2ObjectFile : public llvm::object::ObjectFile {
public:
  struct Symbol {
    bool HasName;
    std::string Name;
    int32_t Section;
  };
  struct Section {
    std::vector<uint8_t> Data;
    uint32_t Ref;     // the blob's reference number in the text form
    uint32_t Address; // where a data part starts in its blob; 0 for code
    bool IsData;
  };

  explicit QVB2ObjectFile(llvm::MemoryBufferRef Buffer);
  ~QVB2ObjectFile() override;

  llvm::StringRef getText() const { return Text; }
  const std::vector<Section> &getSections() const { return Sections; }
  const std::vector<Symbol> &getSymbols() const { return Symbols; }

  static bool classof(const llvm::object::Binary *B) { return B->getType() == llvm::object::Binary::ID_EndObjects; }

  // Called by the text writer's blob callback through the current view of the creating thread.
  void addBlob(const uint8_t *Data, uint32_t Size, uint32_t Ref);
  void appendText(const char *Data, uint32_t Size) { Text.append(Data, Size); }

  std::vector<int64_t> SplitOffsets; // per blob in emission order; -1: taken whole
  size_t BlobCount = 0;
  std::string BlobError; // an offset beyond its blob
  std::vector<std::pair<size_t, size_t>> TextRanges{{0, 0}};

  // Every id inside LLVM's object range names a real format, so the view carries ID_EndObjects and no cast takes
  // it for another format. The price: isa<ObjectFile> is false for it, so LLVM's SymbolRef (which casts) cannot
  // wrap its symbols. The symbol operations are public instead; BasicSymbolRef works as usual.
  void moveSymbolNext(llvm::object::DataRefImpl &Symb) const override;
  llvm::Expected<uint32_t> getSymbolFlags(llvm::object::DataRefImpl Symb) const override;
  llvm::Expected<llvm::StringRef> getSymbolName(llvm::object::DataRefImpl Symb) const override;
  llvm::Expected<uint64_t> getSymbolAddress(llvm::object::DataRefImpl Symb) const override;
  uint64_t getSymbolValueImpl(llvm::object::DataRefImpl Symb) const override;
  uint64_t getCommonSymbolSizeImpl(llvm::object::DataRefImpl Symb) const override;
  llvm::Expected<llvm::object::SymbolRef::Type> getSymbolType(llvm::object::DataRefImpl Symb) const override;
  llvm::Expected<llvm::object::section_iterator> getSymbolSection(llvm::object::DataRefImpl Symb) const override;

protected:

  void moveSectionNext(llvm::object::DataRefImpl &Sec) const override;
  llvm::Expected<llvm::StringRef> getSectionName(llvm::object::DataRefImpl Sec) const override;
  uint64_t getSectionAddress(llvm::object::DataRefImpl Sec) const override;
  uint64_t getSectionIndex(llvm::object::DataRefImpl Sec) const override;
  uint64_t getSectionSize(llvm::object::DataRefImpl Sec) const override;
  llvm::Expected<llvm::ArrayRef<uint8_t>> getSectionContents(llvm::object::DataRefImpl Sec) const override;
  uint64_t getSectionAlignment(llvm::object::DataRefImpl Sec) const override;
  bool isSectionCompressed(llvm::object::DataRefImpl Sec) const override;
  bool isSectionText(llvm::object::DataRefImpl Sec) const override;
  bool isSectionData(llvm::object::DataRefImpl Sec) const override;
  bool isSectionBSS(llvm::object::DataRefImpl Sec) const override;
  bool isSectionVirtual(llvm::object::DataRefImpl Sec) const override;
  llvm::object::relocation_iterator section_rel_begin(llvm::object::DataRefImpl Sec) const override;
  llvm::object::relocation_iterator section_rel_end(llvm::object::DataRefImpl Sec) const override;

  void moveRelocationNext(llvm::object::DataRefImpl &Rel) const override;
  uint64_t getRelocationOffset(llvm::object::DataRefImpl Rel) const override;
  llvm::object::symbol_iterator getRelocationSymbol(llvm::object::DataRefImpl Rel) const override;
  uint64_t getRelocationType(llvm::object::DataRefImpl Rel) const override;
  void getRelocationTypeName(llvm::object::DataRefImpl Rel, llvm::SmallVectorImpl<char> &Result) const override;

public:
  llvm::object::basic_symbol_iterator symbol_begin() const override;
  llvm::object::basic_symbol_iterator symbol_end() const override;
  llvm::object::section_iterator section_begin() const override;
  llvm::object::section_iterator section_end() const override;
  uint8_t getBytesInAddress() const override { return 8; }
  llvm::StringRef getFileFormatName() const override { return "Vesk QVB2"; }
  llvm::Triple::ArchType getArch() const override { return llvm::Triple::UnknownArch; }
  llvm::SubtargetFeatures getFeatures() const override { return llvm::SubtargetFeatures(); }
  bool isRelocatableObject() const override;

private:
  std::vector<Symbol> Symbols;
  std::vector<Section> Sections;
  std::string Text; // grows geometrically
};

// Reads the container in Buffer and builds its view; prints ".qvb2_asm", the text form and a line feed to Out.
// A container the binary reader refuses, a tree the text writer refuses and a data section offset beyond its blob
// are errors, with the reader's or writer's message.
llvm::Expected<std::unique_ptr<QVB2ObjectFile>> createQVB2ObjectFile(llvm::MemoryBufferRef Buffer,
                                                                     llvm::raw_ostream &Out = llvm::outs());

// One line per section: its name in double quotes, size, address and "text" or "data".
void printQVB2Sections(const QVB2ObjectFile &View, llvm::raw_ostream &Out);

} // namespace vesk

#endif // VESK_QVB2OBJECTFILE_H
