# Sourced by the tools (bash): puts the Node runtime that tools/install-deps.sh installs in
# build/node, where the system's own is missing or too old for the page build, first on the
# PATH. Without that folder the system's node and npm are used as they are.
reeltwine_node_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/node"
if [ -x "$reeltwine_node_dir/bin/node" ]; then
  export PATH="$reeltwine_node_dir/bin:$PATH"
fi
