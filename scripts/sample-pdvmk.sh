# Sourced by run.sh and run-relkorvo.sh: the first piece of the PDV masking key (20 characters
# or more) of the sample runs, unless KORVO_PDVMK is already set. korvessa, the PDV tools and
# relkorvo must share it to exchange PDV messages.
export KORVO_PDVMK="${KORVO_PDVMK:-sample-pdv-mask-of-the-run-script}"
