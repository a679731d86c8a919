#include "driver/run_listing.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dates/dates.h"
#include "dos/console.h"
#include "dos/names.h"
#include "driver/options.h"
#include "failure/failure.h"
#include "failure/run_files.h"
#include "isam/isam.h"
#include "listing/area_names.h"
#include "listing/file_entry.h"
#include "listing/layout.h"
#include "listing/listing_pass.h"
#include "text/text_ops.h"

namespace korlex {

namespace {

// Built into the program: a single-user engine that leaves 10000 bytes of
// the heap free when it takes its page buffers.
constexpr uint8_t kNetworkType = 0;
constexpr int32_t kMemoryReserve = 10000;
constexpr int kResumeKeys = 6;

// What lives as long as the run: the area names and the one record buffer.
listing::AreaNameTable& AreaNames() {
  static listing::AreaNameTable table;
  return table;
}
std::unique_ptr<listing::RecordBuffer>& EntryBuffer() {
  static std::unique_ptr<listing::RecordBuffer> buffer;
  return buffer;
}

// The files the run reads after the listing is created: the area file and
// the heading file.
std::vector<std::string> LaterInputs(const Options& options) {
  std::vector<std::string> inputs = {options.area_file_path};
  if (options.Has(OptHeading)) inputs.push_back(options.heading_path);
  return inputs;
}

// True when the listing path names one of `inputs`.
bool ListingNamesOneOf(const Options& options,
                       const std::vector<std::string>& inputs) {
  const std::optional<dos::FileId> listing =
      dos::IdentifyFile(options.listing_path);
  if (!listing) return false;
  for (const std::string& input : inputs) {
    if (dos::IdentifyFile(input) == listing) return true;
  }
  return false;
}

// Creates the listing and opens the area file. The listing never replaces
// a file the run reads: that ends the run with the code for access denied
// before anything is created. Nor is it read as one: an area or heading
// file named by the listing's path that did not exist before exists now,
// as the listing, and ends the run the same way.
void OpenWorkFiles(const Options& options) {
  RunFiles& files = CurrentRunFiles();
  const std::vector<std::string> later_inputs = LaterInputs(options);
  std::vector<std::string> inputs(3);
  isam::IsamDatabaseFileNames(options.database_path, &inputs[0], &inputs[1],
                              &inputs[2]);
  inputs.insert(inputs.end(), later_inputs.begin(), later_inputs.end());
  if (ListingNamesOneOf(options, inputs)) IoErrorAbort(5);
  // The passwords that /S shows and /P names are for the sysop alone.
  files.listing.Rewrite(options.listing_path,
                        options.Has(OptProtected) || options.Has(OptPassword));
  CheckIoResult();
  if (ListingNamesOneOf(options, later_inputs)) IoErrorAbort(5);
  files.area_file.Reset(options.area_file_path, listing::kFileAreaRecordBytes);
  CheckIoResult();
}

bool OpenFileDatabase(const Options& options) {
  const bool shared = isam::IsamNetworkType() != 0;
  RunFiles& files = CurrentRunFiles();
  isam::IsamOpenDatabase(files.database, options.database_path, false, false,
                         true, shared);
  if (isam::IsamOk) {
    OpenWorkFiles(options);
    return true;
  }
  files.database = nullptr;
  if (isam::IsamError == isam::kErrIndexDefective) {
    ShowMessage("Program Aborted - Index file defective !!!.");
  } else if (isam::IsamError == isam::kErrNotFound) {
    ShowMessage("Program Aborted - Data file does not exist !!!");
  } else {
    std::string message = "Program aborted :IsamError = ";
    message.append(PadTo(NumberText(isam::IsamError).view(), 6).view());
    ShowMessage(message);
  }
  return false;
}

listing::ListingOptions ListingOptionsOf(const Options& options) {
  listing::ListingOptions out;
  out.verbose = options.Has(OptVerbose);
  out.lines2 = options.Has(OptLines2);
  out.select = options.Has(OptSelect);
  out.age = options.Has(OptAge);
  out.password = options.Has(OptPassword);
  out.protected_only = options.Has(OptProtected);
  out.downloads = options.Has(OptDownloads);
  out.heading = options.Has(OptHeading);
  out.age_limit = options.age_limit;
  out.download_limit = options.download_limit;
  out.filter_password = options.filter_password;
  for (int slot = 1; slot <= kFilterDescriptionSlots; ++slot) {
    out.filter_descriptions[slot - 1] = options.Description(slot);
  }
  out.date_format = options.date_format();
  out.today = TodayDayNumber();
  out.today_as_text = TodayAsText();
  out.order_key = options.Has(OptOrder2) ? 3 : 2;
  return out;
}

}  // namespace

int RunListingSteps() {
  const Options& options = RunOptions();
  RunFiles& files = CurrentRunFiles();

  // The screen is cleared only when the run is going to write on it.
  if (options.Has(OptVerbose)) dos::ScreenClear();
  // MessageOutput is standard output, open from the start.

  const listing::ListingOptions listing_options = ListingOptionsOf(options);

  isam::IsamInit(kNetworkType, kMemoryReserve, 0);
  if (!isam::IsamOk) {
    std::string message = "Program aborted - Error No :";
    message.append(NumberText(isam::IsamError).view());
    ShowMessage(message);
    dos::ScreenNormalAttribute();
    return 1;
  }

  if (!OpenFileDatabase(options)) {
    dos::ScreenNormalAttribute();
    return 1;
  }
  // The one record buffer, as long as the data file's records and never
  // shorter than the fields the listing reads.
  EntryBuffer() = std::make_unique<listing::RecordBuffer>(
      isam::IsamRecordLength(files.database));

  // Resume is already on after the open; keys the index lacks answer 10164,
  // which the next engine call clears.
  for (isam::KeyNumber key = 1; key <= kResumeKeys; ++key) {
    isam::IsamSetKeyResume(files.database, key, true);
  }

  listing::LoadAreaNames(files.area_file, &AreaNames());

  listing::ListingContext context;
  context.database = files.database;
  context.listing = &files.listing;
  context.heading = &files.heading_file;
  context.heading_path = options.heading_path;
  context.areas = &AreaNames();
  context.buffer = EntryBuffer().get();
  context.options = listing_options;

  listing::ListingTotals totals;
  if (!listing::WriteListing(context, &totals)) {
    std::string message = "Program aborted - Isam Error : ";
    message.append(NumberText(isam::IsamError).view());
    ShowMessage(message);
    CloseAllFiles();
    dos::ScreenNormalAttribute();
    return 1;
  }

  listing::WriteTotals(files.listing, listing_options, totals.files,
                       totals.bytes);
  // The listing is complete only when its last buffered bytes are on disk:
  // flush and close it checked, while messages can still be written.
  files.listing.Flush();
  CheckIoResult();
  files.listing.Close();
  CheckIoResult();
  const uint16_t code = CloseAllFiles();
  if (code != 0) IoErrorAbort(code);
  dos::ScreenNormalAttribute();
  return 0;
}

}  // namespace korlex
