# Sourced by the scripts that fetch Debian source packages (fetch-imgui.sh,
# build-windows-deps.sh): apt-get and apt-cache work on a source list, list folder and cache of
# their own, so that the system's apt state is never touched.
#
# private_apt_options DIR: makes DIR's folders, writes DIR/apt.conf and sets the array apt_opts
# to the options that point apt-get and apt-cache at DIR/sources.list, DIR/lists and DIR/cache.
# The caller writes DIR/sources.list.
private_apt_options() {
  local dir=$1
  mkdir -p "$dir/lists/partial" "$dir/parts" "$dir/cache/archives/partial"
  # The system's hooks after an update refresh its own caches; this update is none of theirs.
  cat > "$dir/apt.conf" <<'CONF'
#clear APT::Update::Pre-Invoke;
#clear APT::Update::Post-Invoke;
#clear APT::Update::Post-Invoke-Success;
CONF
  apt_opts=(
    -c "$dir/apt.conf"
    -o "Dir::Etc::SourceList=$dir/sources.list"
    -o "Dir::Etc::SourceParts=$dir/parts"
    -o "Dir::State::Lists=$dir/lists"
    -o "Dir::Cache=$dir/cache"
    -o "Debug::NoLocking=1"
  )
  if [ "$(id -u)" -eq 0 ]; then
    apt_opts+=(-o "APT::Sandbox::User=root")
  fi
}
