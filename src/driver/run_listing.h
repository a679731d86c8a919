#ifndef KORLEX_DRIVER_RUN_LISTING_H_
#define KORLEX_DRIVER_RUN_LISTING_H_

namespace korlex {

// The run sequence from the screen set-up on: MessageOutput, the engine's
// initialisation, the open of the database and the work files, the listing
// pass, the totals and the close. The command line has been read
// (RunOptions()) and the exit handler is in the chain. Returns the exit
// code: 0 after a complete listing, 1 after a failure (most failures end
// the run themselves, through IoErrorAbort).
int RunListingSteps();

}  // namespace korlex

#endif  // KORLEX_DRIVER_RUN_LISTING_H_
