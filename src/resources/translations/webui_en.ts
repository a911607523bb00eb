<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>AboutDialog</name>
    <message>
        <source>A headless BitTorrent client, controlled from the web browser.</source>
        <translation>A headless BitTorrent client, controlled from the web browser.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>About Fernwhistle</source>
        <translation>About Fernwhistle</translation>
    </message>
    <message>
        <source>Bitness</source>
        <translation>Bitness</translation>
    </message>
    <message>
        <source>Software Used</source>
        <translation>Software Used</translation>
    </message>
    <message>
        <source>This program is free software.</source>
        <translation>This program is free software.</translation>
    </message>
</context>
<context>
    <name>AddNewTorrentDialog</name>
    <message>
        <source>Automatic</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>Category:</source>
        <translation>Category:</translation>
    </message>
    <message>
        <source>Content layout:</source>
        <translation>Content layout:</translation>
    </message>
    <message>
        <source>Create subfolder</source>
        <translation>Create subfolder</translation>
    </message>
    <message>
        <source>Do not create subfolder</source>
        <translation>Do not create subfolder</translation>
    </message>
    <message>
        <source>Download first and last pieces first</source>
        <translation>Download first and last pieces first</translation>
    </message>
    <message>
        <source>Download in sequential order</source>
        <translation>Download in sequential order</translation>
    </message>
    <message>
        <source>Files checked</source>
        <translation>Files checked</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Manual</translation>
    </message>
    <message>
        <source>Metadata received</source>
        <translation>Metadata received</translation>
    </message>
    <message>
        <source>None</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>Rename torrent</source>
        <translation>Rename torrent</translation>
    </message>
    <message>
        <source>Save files to location:</source>
        <translation>Save files to location:</translation>
    </message>
    <message>
        <source>Skip hash check</source>
        <translation>Skip hash check</translation>
    </message>
    <message>
        <source>Start torrent</source>
        <translation>Start torrent</translation>
    </message>
    <message>
        <source>Stop condition:</source>
        <translation>Stop condition:</translation>
    </message>
    <message>
        <source>Torrent Management Mode:</source>
        <translation>Torrent Management Mode:</translation>
    </message>
    <message>
        <source>Torrent options</source>
        <translation>Torrent options</translation>
    </message>
</context>
<context>
    <name>AutomatedRssDownloader</name>
    <message>
        <source>A rule with this name already exists, please choose another name.</source>
        <translation>A rule with this name already exists, please choose another name.</translation>
    </message>
    <message>
        <source>Add Paused:</source>
        <translation>Add Paused:</translation>
    </message>
    <message>
        <source>Add new rule...</source>
        <translation>Add new rule...</translation>
    </message>
    <message>
        <source>Always</source>
        <translation>Always</translation>
    </message>
    <message>
        <source>Apply Rule to Feeds:</source>
        <translation>Apply Rule to Feeds:</translation>
    </message>
    <message>
        <source>Are you sure you want to clear the list of downloaded episodes for the selected rule?</source>
        <translation>Are you sure you want to clear the list of downloaded episodes for the selected rule?</translation>
    </message>
    <message>
        <source>Are you sure you want to remove the selected download rules?</source>
        <translation>Are you sure you want to remove the selected download rules?</translation>
    </message>
    <message>
        <source>Assign Category:</source>
        <translation>Assign Category:</translation>
    </message>
    <message>
        <source>Auto downloading of RSS torrents is currently disabled. You can enable it in application settings.</source>
        <translation>Auto downloading of RSS torrents is currently disabled. You can enable it in application settings.</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>Clear downloaded episodes</source>
        <translation>Clear downloaded episodes</translation>
    </message>
    <message>
        <source>Clear downloaded episodes...</source>
        <translation>Clear downloaded episodes...</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Create subfolder</source>
        <translation>Create subfolder</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Delete rule</source>
        <translation>Delete rule</translation>
    </message>
    <message>
        <source>Don't create subfolder</source>
        <translation>Don't create subfolder</translation>
    </message>
    <message>
        <source>Download Rules</source>
        <translation>Download Rules</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Enabled</translation>
    </message>
    <message>
        <source>Episode Filter:</source>
        <translation>Episode Filter:</translation>
    </message>
    <message>
        <source>Ignore Subsequent Matches for (0 to Disable)</source>
        <translation>Ignore Subsequent Matches for (0 to Disable)</translation>
    </message>
    <message>
        <source>Invalid episode filter. Example: 1x2;8-15;5;30-;</source>
        <translation>Invalid episode filter. Example: 1x2;8-15;5;30-;</translation>
    </message>
    <message>
        <source>Matching RSS Articles</source>
        <translation>Matching RSS Articles</translation>
    </message>
    <message>
        <source>Must Contain:</source>
        <translation>Must Contain:</translation>
    </message>
    <message>
        <source>Must Not Contain:</source>
        <translation>Must Not Contain:</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Never</translation>
    </message>
    <message>
        <source>New rule name</source>
        <translation>New rule name</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>Please type the name of the new download rule.</source>
        <translation>Please type the name of the new download rule.</translation>
    </message>
    <message>
        <source>Please type the new rule name</source>
        <translation>Please type the new rule name</translation>
    </message>
    <message>
        <source>RSS Downloader</source>
        <translation>RSS Downloader</translation>
    </message>
    <message>
        <source>Rename rule...</source>
        <translation>Rename rule...</translation>
    </message>
    <message>
        <source>Rule Definition</source>
        <translation>Rule Definition</translation>
    </message>
    <message>
        <source>Rule deletion confirmation</source>
        <translation>Rule deletion confirmation</translation>
    </message>
    <message>
        <source>Rule renaming</source>
        <translation>Rule renaming</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Save to a Different Directory</source>
        <translation>Save to a Different Directory</translation>
    </message>
    <message>
        <source>Save to:</source>
        <translation>Save to:</translation>
    </message>
    <message>
        <source>Torrent content layout:</source>
        <translation>Torrent content layout:</translation>
    </message>
    <message>
        <source>Use Regular Expressions</source>
        <translation>Use Regular Expressions</translation>
    </message>
    <message>
        <source>Use Smart Episode Filter</source>
        <translation>Use Smart Episode Filter</translation>
    </message>
    <message>
        <source>Use global settings</source>
        <translation>Use global settings</translation>
    </message>
</context>
<context>
    <name>CategoryFilterModel</name>
    <message>
        <source>All</source>
        <translation>All</translation>
    </message>
    <message>
        <source>Uncategorized</source>
        <translation>Uncategorized</translation>
    </message>
</context>
<context>
    <name>CategoryFilterWidget</name>
    <message>
        <source>Add category...</source>
        <translation>Add category...</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>Default</translation>
    </message>
    <message>
        <source>Edit Category</source>
        <translation>Edit Category</translation>
    </message>
    <message>
        <source>Edit category...</source>
        <translation>Edit category...</translation>
    </message>
    <message>
        <source>Pause torrents</source>
        <translation>Pause torrents</translation>
    </message>
    <message>
        <source>Remove category</source>
        <translation>Remove category</translation>
    </message>
    <message>
        <source>Remove torrents</source>
        <translation>Remove torrents</translation>
    </message>
    <message>
        <source>Remove unused categories</source>
        <translation>Remove unused categories</translation>
    </message>
    <message>
        <source>Resume torrents</source>
        <translation>Resume torrents</translation>
    </message>
</context>
<context>
    <name>FeedListWidget</name>
    <message>
        <source>RSS Feeds</source>
        <translation>RSS Feeds</translation>
    </message>
</context>
<context>
    <name>HttpServer</name>
    <message>
        <source>Apply</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Are you sure you want to remove the %1 selected torrents from the transfer list?</source>
        <translation>Are you sure you want to remove the %1 selected torrents from the transfer list?</translation>
    </message>
    <message>
        <source>Are you sure you want to remove the selected torrent from the transfer list?</source>
        <translation>Are you sure you want to remove the selected torrent from the transfer list?</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Category name cannot be empty</source>
        <translation>Category name cannot be empty</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Columns</source>
        <translation>Columns</translation>
    </message>
    <message>
        <source>Cookie:</source>
        <translation>Cookie:</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Create</translation>
    </message>
    <message>
        <source>Download Torrents from their URLs or Magnet links</source>
        <translation>Download Torrents from their URLs or Magnet links</translation>
    </message>
    <message>
        <source>Fernwhistle Web UI</source>
        <translation>Fernwhistle Web UI</translation>
    </message>
    <message>
        <source>Fernwhistle client is not reachable</source>
        <translation>Fernwhistle client is not reachable</translation>
    </message>
    <message>
        <source>Fernwhistle has been shutdown</source>
        <translation>Fernwhistle has been shutdown</translation>
    </message>
    <message>
        <source>Free space: %1</source>
        <translation>Free space: %1</translation>
    </message>
    <message>
        <source>Invalid Username or Password.</source>
        <translation>Invalid Username or Password.</translation>
    </message>
    <message>
        <source>Invalid speed limit</source>
        <translation>Invalid speed limit</translation>
    </message>
    <message>
        <source>JavaScript is turned off in this browser. The Web UI needs it: turn it on, then reload this page.</source>
        <translation>JavaScript is turned off in this browser. The Web UI needs it: turn it on, then reload this page.</translation>
    </message>
    <message>
        <source>Limit download rate</source>
        <translation>Limit download rate</translation>
    </message>
    <message>
        <source>Limit upload rate</source>
        <translation>Limit upload rate</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>Name cannot be empty</source>
        <translation>Name cannot be empty</translation>
    </message>
    <message>
        <source>No torrent was added.</source>
        <translation>No torrent was added.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Only one link per line</source>
        <translation>Only one link per line</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Please select at least one torrent file.</source>
        <translation>Please select at least one torrent file.</translation>
    </message>
    <message>
        <source>Please type at least one URL.</source>
        <translation>Please type at least one URL.</translation>
    </message>
    <message>
        <source>Register to handle magnet links...</source>
        <translation>Register to handle magnet links...</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Save path is empty</source>
        <translation>Save path is empty</translation>
    </message>
    <message>
        <source>Tag name cannot be empty</source>
        <translation>Tag name cannot be empty</translation>
    </message>
    <message>
        <source>Torrent files</source>
        <translation>Torrent files</translation>
    </message>
    <message>
        <source>URL</source>
        <translation>URL</translation>
    </message>
    <message>
        <source>Unable to log in, Fernwhistle is probably unreachable.</source>
        <translation>Unable to log in, Fernwhistle is probably unreachable.</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>Upload Torrents</source>
        <translation>Upload Torrents</translation>
    </message>
    <message>
        <source>Upload local torrent</source>
        <translation>Upload local torrent</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Username</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Add Torrent File...</source>
        <translation>Add Torrent File...</translation>
    </message>
    <message>
        <source>Add Torrent Link...</source>
        <translation>Add Torrent Link...</translation>
    </message>
    <message>
        <source>Alternative speed limits</source>
        <translation>Alternative speed limits</translation>
    </message>
    <message>
        <source>Alternative speed limits: Off</source>
        <translation>Alternative speed limits: Off</translation>
    </message>
    <message>
        <source>Alternative speed limits: On</source>
        <translation>Alternative speed limits: On</translation>
    </message>
    <message>
        <source>Are you sure you want to quit Fernwhistle?</source>
        <translation>Are you sure you want to quit Fernwhistle?</translation>
    </message>
    <message>
        <source>Click to change the global limit</source>
        <translation>Click to change the global limit</translation>
    </message>
    <message>
        <source>Connection status: Connected</source>
        <translation>Connection status: Connected</translation>
    </message>
    <message>
        <source>Connection status: Disconnected</source>
        <translation>Connection status: Disconnected</translation>
    </message>
    <message>
        <source>Connection status: Firewalled</source>
        <translation>Connection status: Firewalled</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>File</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Filters Sidebar</source>
        <translation>Filters Sidebar</translation>
    </message>
    <message>
        <source>Global Download Speed Limiting</source>
        <translation>Global Download Speed Limiting</translation>
    </message>
    <message>
        <source>Global Upload Speed Limiting</source>
        <translation>Global Upload Speed Limiting</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Log out</source>
        <translation>Log out</translation>
    </message>
    <message>
        <source>Move Down</source>
        <translation>Move Down</translation>
    </message>
    <message>
        <source>Move Up</source>
        <translation>Move Up</translation>
    </message>
    <message>
        <source>Move to Bottom</source>
        <translation>Move to Bottom</translation>
    </message>
    <message>
        <source>Move to Top</source>
        <translation>Move to Top</translation>
    </message>
    <message>
        <source>Options...</source>
        <translation>Options...</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Pause All</source>
        <translation>Pause All</translation>
    </message>
    <message>
        <source>RSS</source>
        <translation>RSS</translation>
    </message>
    <message>
        <source>RSS Reader</source>
        <translation>RSS Reader</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>Resume All</source>
        <translation>Resume All</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Search Engine</source>
        <translation>Search Engine</translation>
    </message>
    <message>
        <source>Speed in Title Bar</source>
        <translation>Speed in Title Bar</translation>
    </message>
    <message>
        <source>Status Bar</source>
        <translation>Status Bar</translation>
    </message>
    <message>
        <source>To use this feature, the WebUI needs to be accessed over HTTPS</source>
        <translation>To use this feature, the WebUI needs to be accessed over HTTPS</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Tools</translation>
    </message>
    <message>
        <source>Top Toolbar</source>
        <translation>Top Toolbar</translation>
    </message>
    <message>
        <source>Transfers</source>
        <translation>Transfers</translation>
    </message>
    <message>
        <source>View</source>
        <translation>View</translation>
    </message>
    <message>
        <source>Your browser does not support this feature</source>
        <translation>Your browser does not support this feature</translation>
    </message>
    <message>
        <source>[D: %1, U: %2] Fernwhistle %3</source>
        <translation>[D: %1, U: %2] Fernwhistle %3</translation>
    </message>
</context>
<context>
    <name>OptionsDialog</name>
    <message>
        <source>%1: enter a number</source>
        <translation>%1: enter a number</translation>
    </message>
    <message>
        <source>%1: enter a value of at least %2</source>
        <translation>%1: enter a value of at least %2</translation>
    </message>
    <message>
        <source>%1: enter a value of at most %2</source>
        <translation>%1: enter a value of at most %2</translation>
    </message>
    <message>
        <source>%1: enter a whole number</source>
        <translation>%1: enter a whole number</translation>
    </message>
    <message>
        <source>(None)</source>
        <translation>(None)</translation>
    </message>
    <message>
        <source>0 means unlimited</source>
        <translation>0 means unlimited</translation>
    </message>
    <message>
        <source>A password is set: leave empty to keep it</source>
        <translation>A password is set: leave empty to keep it</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Add custom HTTP headers</source>
        <translation>Add custom HTTP headers</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Advanced</translation>
    </message>
    <message>
        <source>All addresses</source>
        <translation>All addresses</translation>
    </message>
    <message>
        <source>Allow encryption</source>
        <translation>Allow encryption</translation>
    </message>
    <message>
        <source>Allow multiple connections from the same IP address</source>
        <translation>Allow multiple connections from the same IP address</translation>
    </message>
    <message>
        <source>Alternative Rate Limits</source>
        <translation>Alternative Rate Limits</translation>
    </message>
    <message>
        <source>Always</source>
        <translation>Always</translation>
    </message>
    <message>
        <source>Always announce to all tiers</source>
        <translation>Always announce to all tiers</translation>
    </message>
    <message>
        <source>Always announce to all trackers in a tier</source>
        <translation>Always announce to all trackers in a tier</translation>
    </message>
    <message>
        <source>Anti-leech</source>
        <translation>Anti-leech</translation>
    </message>
    <message>
        <source>Any interface</source>
        <translation>Any interface</translation>
    </message>
    <message>
        <source>Append .!fW extension to incomplete files</source>
        <translation>Append .!fW extension to incomplete files</translation>
    </message>
    <message>
        <source>Apply rate limit to peers on LAN</source>
        <translation>Apply rate limit to peers on LAN</translation>
    </message>
    <message>
        <source>Apply rate limit to transport overhead</source>
        <translation>Apply rate limit to transport overhead</translation>
    </message>
    <message>
        <source>Apply rate limit to µTP protocol</source>
        <translation>Apply rate limit to µTP protocol</translation>
    </message>
    <message>
        <source>Apply to trackers</source>
        <translation>Apply to trackers</translation>
    </message>
    <message>
        <source>Asynchronous I/O threads</source>
        <translation>Asynchronous I/O threads</translation>
    </message>
    <message>
        <source>Authentication</source>
        <translation>Authentication</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>Automatically add these trackers to new downloads:</source>
        <translation>Automatically add these trackers to new downloads:</translation>
    </message>
    <message>
        <source>Automatically add torrents from:</source>
        <translation>Automatically add torrents from:</translation>
    </message>
    <message>
        <source>Ban client after consecutive failures:</source>
        <translation>Ban client after consecutive failures:</translation>
    </message>
    <message>
        <source>BitTorrent</source>
        <translation>BitTorrent</translation>
    </message>
    <message>
        <source>Bypass authentication for clients in whitelisted IP subnets</source>
        <translation>Bypass authentication for clients in whitelisted IP subnets</translation>
    </message>
    <message>
        <source>Bypass authentication for clients on localhost</source>
        <translation>Bypass authentication for clients on localhost</translation>
    </message>
    <message>
        <source>Certificate:</source>
        <translation>Certificate:</translation>
    </message>
    <message>
        <source>Coalesce reads &amp;amp; writes</source>
        <translation>Coalesce reads &amp;amp; writes</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Connection</translation>
    </message>
    <message>
        <source>Connections Limits</source>
        <translation>Connections Limits</translation>
    </message>
    <message>
        <source>Copy .torrent files for finished downloads to:</source>
        <translation>Copy .torrent files for finished downloads to:</translation>
    </message>
    <message>
        <source>Copy .torrent files to:</source>
        <translation>Copy .torrent files to:</translation>
    </message>
    <message>
        <source>Create subfolder</source>
        <translation>Create subfolder</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>Default</translation>
    </message>
    <message>
        <source>Default Save Path:</source>
        <translation>Default Save Path:</translation>
    </message>
    <message>
        <source>Default Torrent Management Mode:</source>
        <translation>Default Torrent Management Mode:</translation>
    </message>
    <message>
        <source>Delete .torrent files afterwards</source>
        <translation>Delete .torrent files afterwards</translation>
    </message>
    <message>
        <source>Disable OS cache</source>
        <translation>Disable OS cache</translation>
    </message>
    <message>
        <source>Disable encryption</source>
        <translation>Disable encryption</translation>
    </message>
    <message>
        <source>Disallow connection to peers on privileged ports</source>
        <translation>Disallow connection to peers on privileged ports</translation>
    </message>
    <message>
        <source>Disk IO read mode:</source>
        <translation>Disk IO read mode:</translation>
    </message>
    <message>
        <source>Disk IO type (requires restart):</source>
        <translation>Disk IO type (requires restart):</translation>
    </message>
    <message>
        <source>Disk IO write mode:</source>
        <translation>Disk IO write mode:</translation>
    </message>
    <message>
        <source>Disk cache</source>
        <translation>Disk cache</translation>
    </message>
    <message>
        <source>Disk cache expiry interval</source>
        <translation>Disk cache expiry interval</translation>
    </message>
    <message>
        <source>Disk queue size</source>
        <translation>Disk queue size</translation>
    </message>
    <message>
        <source>Do not count slow torrents in these limits</source>
        <translation>Do not count slow torrents in these limits</translation>
    </message>
    <message>
        <source>Do not start the download automatically</source>
        <translation>Do not start the download automatically</translation>
    </message>
    <message>
        <source>Domain name:</source>
        <translation>Domain name:</translation>
    </message>
    <message>
        <source>Don't create subfolder</source>
        <translation>Don't create subfolder</translation>
    </message>
    <message>
        <source>Download REPACK/PROPER episodes</source>
        <translation>Download REPACK/PROPER episodes</translation>
    </message>
    <message>
        <source>Download rate threshold:</source>
        <translation>Download rate threshold:</translation>
    </message>
    <message>
        <source>Download:</source>
        <translation>Download:</translation>
    </message>
    <message>
        <source>Downloads</source>
        <translation>Downloads</translation>
    </message>
    <message>
        <source>Email notification upon download completion</source>
        <translation>Email notification upon download completion</translation>
    </message>
    <message>
        <source>Embedded tracker port</source>
        <translation>Embedded tracker port</translation>
    </message>
    <message>
        <source>Enable Cross-Site Request Forgery (CSRF) protection</source>
        <translation>Enable Cross-Site Request Forgery (CSRF) protection</translation>
    </message>
    <message>
        <source>Enable DHT (decentralized network) to find more peers</source>
        <translation>Enable DHT (decentralized network) to find more peers</translation>
    </message>
    <message>
        <source>Enable Host header validation</source>
        <translation>Enable Host header validation</translation>
    </message>
    <message>
        <source>Enable Local Peer Discovery to find more peers</source>
        <translation>Enable Local Peer Discovery to find more peers</translation>
    </message>
    <message>
        <source>Enable OS cache</source>
        <translation>Enable OS cache</translation>
    </message>
    <message>
        <source>Enable Peer Exchange (PeX) to find more peers</source>
        <translation>Enable Peer Exchange (PeX) to find more peers</translation>
    </message>
    <message>
        <source>Enable anonymous mode</source>
        <translation>Enable anonymous mode</translation>
    </message>
    <message>
        <source>Enable auto downloading of RSS torrents</source>
        <translation>Enable auto downloading of RSS torrents</translation>
    </message>
    <message>
        <source>Enable clickjacking protection</source>
        <translation>Enable clickjacking protection</translation>
    </message>
    <message>
        <source>Enable cookie Secure flag (requires HTTPS)</source>
        <translation>Enable cookie Secure flag (requires HTTPS)</translation>
    </message>
    <message>
        <source>Enable embedded tracker</source>
        <translation>Enable embedded tracker</translation>
    </message>
    <message>
        <source>Enable fetching RSS feeds</source>
        <translation>Enable fetching RSS feeds</translation>
    </message>
    <message>
        <source>Enable port forwarding for embedded tracker</source>
        <translation>Enable port forwarding for embedded tracker</translation>
    </message>
    <message>
        <source>Enable reverse proxy support</source>
        <translation>Enable reverse proxy support</translation>
    </message>
    <message>
        <source>Enable super seeding for torrent</source>
        <translation>Enable super seeding for torrent</translation>
    </message>
    <message>
        <source>Encryption mode:</source>
        <translation>Encryption mode:</translation>
    </message>
    <message>
        <source>Every day</source>
        <translation>Every day</translation>
    </message>
    <message>
        <source>Excluded file names</source>
        <translation>Excluded file names</translation>
    </message>
    <message>
        <source>Fastest upload</source>
        <translation>Fastest upload</translation>
    </message>
    <message>
        <source>Fastresume files</source>
        <translation>Fastresume files</translation>
    </message>
    <message>
        <source>Feeds refresh interval:</source>
        <translation>Feeds refresh interval:</translation>
    </message>
    <message>
        <source>Fernwhistle Section</source>
        <translation>Fernwhistle Section</translation>
    </message>
    <message>
        <source>File pool size</source>
        <translation>File pool size</translation>
    </message>
    <message>
        <source>Files checked</source>
        <translation>Files checked</translation>
    </message>
    <message>
        <source>Files location:</source>
        <translation>Files location:</translation>
    </message>
    <message>
        <source>Filter path (.dat, .p2p, .p2b):</source>
        <translation>Filter path (.dat, .p2p, .p2b):</translation>
    </message>
    <message>
        <source>Filters:</source>
        <translation>Filters:</translation>
    </message>
    <message>
        <source>Fixed slots</source>
        <translation>Fixed slots</translation>
    </message>
    <message>
        <source>Friday</source>
        <translation>Friday</translation>
    </message>
    <message>
        <source>From:</source>
        <translation>From:</translation>
    </message>
    <message>
        <source>Global Rate Limits</source>
        <translation>Global Rate Limits</translation>
    </message>
    <message>
        <source>Global maximum number of connections:</source>
        <translation>Global maximum number of connections:</translation>
    </message>
    <message>
        <source>Global maximum number of upload slots:</source>
        <translation>Global maximum number of upload slots:</translation>
    </message>
    <message>
        <source>HTTP with authentication</source>
        <translation>HTTP with authentication</translation>
    </message>
    <message>
        <source>Hashing threads</source>
        <translation>Hashing threads</translation>
    </message>
    <message>
        <source>Host:</source>
        <translation>Host:</translation>
    </message>
    <message>
        <source>IP Filtering</source>
        <translation>IP Filtering</translation>
    </message>
    <message>
        <source>IP address reported to trackers (requires restart):</source>
        <translation>IP address reported to trackers (requires restart):</translation>
    </message>
    <message>
        <source>IP address:</source>
        <translation>IP address:</translation>
    </message>
    <message>
        <source>If added</source>
        <translation>If added</translation>
    </message>
    <message>
        <source>Keep incomplete torrents in:</source>
        <translation>Keep incomplete torrents in:</translation>
    </message>
    <message>
        <source>Key:</source>
        <translation>Key:</translation>
    </message>
    <message>
        <source>KiB</source>
        <translation>KiB</translation>
    </message>
    <message>
        <source>KiB/s</source>
        <translation>KiB/s</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>Listening Port</source>
        <translation>Listening Port</translation>
    </message>
    <message>
        <source>Log performance warnings</source>
        <translation>Log performance warnings</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Manual</translation>
    </message>
    <message>
        <source>Manually banned IP addresses...</source>
        <translation>Manually banned IP addresses...</translation>
    </message>
    <message>
        <source>Max active checking torrents:</source>
        <translation>Max active checking torrents:</translation>
    </message>
    <message>
        <source>Max concurrent HTTP announces</source>
        <translation>Max concurrent HTTP announces</translation>
    </message>
    <message>
        <source>Maximum active downloads:</source>
        <translation>Maximum active downloads:</translation>
    </message>
    <message>
        <source>Maximum active torrents:</source>
        <translation>Maximum active torrents:</translation>
    </message>
    <message>
        <source>Maximum active uploads:</source>
        <translation>Maximum active uploads:</translation>
    </message>
    <message>
        <source>Maximum number of articles per feed:</source>
        <translation>Maximum number of articles per feed:</translation>
    </message>
    <message>
        <source>Maximum number of connections per torrent:</source>
        <translation>Maximum number of connections per torrent:</translation>
    </message>
    <message>
        <source>Maximum number of upload slots per torrent:</source>
        <translation>Maximum number of upload slots per torrent:</translation>
    </message>
    <message>
        <source>Maximum outstanding requests to a single peer</source>
        <translation>Maximum outstanding requests to a single peer</translation>
    </message>
    <message>
        <source>Memory mapped files</source>
        <translation>Memory mapped files</translation>
    </message>
    <message>
        <source>Metadata received</source>
        <translation>Metadata received</translation>
    </message>
    <message>
        <source>MiB</source>
        <translation>MiB</translation>
    </message>
    <message>
        <source>Monday</source>
        <translation>Monday</translation>
    </message>
    <message>
        <source>Network interface</source>
        <translation>Network interface</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Never</translation>
    </message>
    <message>
        <source>None</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Only English is complete. A language with a percentage has that share of the texts translated; the rest shows in English.</source>
        <translation>Only English is complete. A language with a percentage has that share of the texts translated; the rest shows in English.</translation>
    </message>
    <message>
        <source>Optional IP address to bind to</source>
        <translation>Optional IP address to bind to</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>Outgoing connections per second</source>
        <translation>Outgoing connections per second</translation>
    </message>
    <message>
        <source>Outgoing ports (Max) [0: disabled]</source>
        <translation>Outgoing ports (Max) [0: disabled]</translation>
    </message>
    <message>
        <source>Outgoing ports (Min) [0: disabled]</source>
        <translation>Outgoing ports (Min) [0: disabled]</translation>
    </message>
    <message>
        <source>Outstanding memory when checking torrents</source>
        <translation>Outstanding memory when checking torrents</translation>
    </message>
    <message>
        <source>POSIX-compliant</source>
        <translation>POSIX-compliant</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Pause torrent</source>
        <translation>Pause torrent</translation>
    </message>
    <message>
        <source>Peer connection protocol:</source>
        <translation>Peer connection protocol:</translation>
    </message>
    <message>
        <source>Peer proportional (throttles TCP)</source>
        <translation>Peer proportional (throttles TCP)</translation>
    </message>
    <message>
        <source>Peer turnover disconnect interval</source>
        <translation>Peer turnover disconnect interval</translation>
    </message>
    <message>
        <source>Peer turnover disconnect percentage</source>
        <translation>Peer turnover disconnect percentage</translation>
    </message>
    <message>
        <source>Peer turnover threshold percentage</source>
        <translation>Peer turnover threshold percentage</translation>
    </message>
    <message>
        <source>Physical memory (RAM) usage limit</source>
        <translation>Physical memory (RAM) usage limit</translation>
    </message>
    <message>
        <source>Port used for incoming connections:</source>
        <translation>Port used for incoming connections:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Pre-allocate disk space for all files</source>
        <translation>Pre-allocate disk space for all files</translation>
    </message>
    <message>
        <source>Prefer TCP</source>
        <translation>Prefer TCP</translation>
    </message>
    <message>
        <source>Privacy</source>
        <translation>Privacy</translation>
    </message>
    <message>
        <source>Proxy Server</source>
        <translation>Proxy Server</translation>
    </message>
    <message>
        <source>RSS</source>
        <translation>RSS</translation>
    </message>
    <message>
        <source>RSS Reader</source>
        <translation>RSS Reader</translation>
    </message>
    <message>
        <source>RSS Smart Episode Filter</source>
        <translation>RSS Smart Episode Filter</translation>
    </message>
    <message>
        <source>RSS Torrent Auto Downloader</source>
        <translation>RSS Torrent Auto Downloader</translation>
    </message>
    <message>
        <source>Rate Limits Settings</source>
        <translation>Rate Limits Settings</translation>
    </message>
    <message>
        <source>Reannounce to all trackers when IP or port changed</source>
        <translation>Reannounce to all trackers when IP or port changed</translation>
    </message>
    <message>
        <source>Recheck torrents on completion</source>
        <translation>Recheck torrents on completion</translation>
    </message>
    <message>
        <source>Refresh interval</source>
        <translation>Refresh interval</translation>
    </message>
    <message>
        <source>Relocate affected torrents</source>
        <translation>Relocate affected torrents</translation>
    </message>
    <message>
        <source>Relocate torrent</source>
        <translation>Relocate torrent</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Remove torrent</source>
        <translation>Remove torrent</translation>
    </message>
    <message>
        <source>Remove torrent and its files</source>
        <translation>Remove torrent and its files</translation>
    </message>
    <message>
        <source>Require encryption</source>
        <translation>Require encryption</translation>
    </message>
    <message>
        <source>Resolve peer countries</source>
        <translation>Resolve peer countries</translation>
    </message>
    <message>
        <source>Resume data storage type (requires restart)</source>
        <translation>Resume data storage type (requires restart)</translation>
    </message>
    <message>
        <source>Round-robin</source>
        <translation>Round-robin</translation>
    </message>
    <message>
        <source>Run external program</source>
        <translation>Run external program</translation>
    </message>
    <message>
        <source>Run on torrent added</source>
        <translation>Run on torrent added</translation>
    </message>
    <message>
        <source>Run on torrent finished</source>
        <translation>Run on torrent finished</translation>
    </message>
    <message>
        <source>SMTP server:</source>
        <translation>SMTP server:</translation>
    </message>
    <message>
        <source>SOCKS5 with authentication</source>
        <translation>SOCKS5 with authentication</translation>
    </message>
    <message>
        <source>SQLite database (experimental)</source>
        <translation>SQLite database (experimental)</translation>
    </message>
    <message>
        <source>Saturday</source>
        <translation>Saturday</translation>
    </message>
    <message>
        <source>Save resume data interval</source>
        <translation>Save resume data interval</translation>
    </message>
    <message>
        <source>Saving Management</source>
        <translation>Saving Management</translation>
    </message>
    <message>
        <source>Schedule the use of alternative rate limits</source>
        <translation>Schedule the use of alternative rate limits</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>Security</translation>
    </message>
    <message>
        <source>Seeding Limits</source>
        <translation>Seeding Limits</translation>
    </message>
    <message>
        <source>Send buffer low watermark</source>
        <translation>Send buffer low watermark</translation>
    </message>
    <message>
        <source>Send buffer watermark</source>
        <translation>Send buffer watermark</translation>
    </message>
    <message>
        <source>Send buffer watermark factor</source>
        <translation>Send buffer watermark factor</translation>
    </message>
    <message>
        <source>Send upload piece suggestions</source>
        <translation>Send upload piece suggestions</translation>
    </message>
    <message>
        <source>Server domains:</source>
        <translation>Server domains:</translation>
    </message>
    <message>
        <source>Server-side request forgery (SSRF) mitigation</source>
        <translation>Server-side request forgery (SSRF) mitigation</translation>
    </message>
    <message>
        <source>Service:</source>
        <translation>Service:</translation>
    </message>
    <message>
        <source>Session timeout:</source>
        <translation>Session timeout:</translation>
    </message>
    <message>
        <source>Socket backlog size</source>
        <translation>Socket backlog size</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>Speed</translation>
    </message>
    <message>
        <source>Stop tracker timeout [0: disabled]</source>
        <translation>Stop tracker timeout [0: disabled]</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>Sunday</translation>
    </message>
    <message>
        <source>Support internationalized domain name (IDN)</source>
        <translation>Support internationalized domain name (IDN)</translation>
    </message>
    <message>
        <source>Supported parameters (case sensitive):</source>
        <translation>Supported parameters (case sensitive):</translation>
    </message>
    <message>
        <source>Switch affected torrents to Manual Mode</source>
        <translation>Switch affected torrents to Manual Mode</translation>
    </message>
    <message>
        <source>Switch torrent to Manual Mode</source>
        <translation>Switch torrent to Manual Mode</translation>
    </message>
    <message>
        <source>TCP and μTP</source>
        <translation>TCP and μTP</translation>
    </message>
    <message>
        <source>This server requires a secure connection (SSL)</source>
        <translation>This server requires a secure connection (SSL)</translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation>Thursday</translation>
    </message>
    <message>
        <source>To:</source>
        <translation>To:</translation>
    </message>
    <message>
        <source>Torrent Queueing</source>
        <translation>Torrent Queueing</translation>
    </message>
    <message>
        <source>Torrent content layout:</source>
        <translation>Torrent content layout:</translation>
    </message>
    <message>
        <source>Torrent inactivity timer:</source>
        <translation>Torrent inactivity timer:</translation>
    </message>
    <message>
        <source>Torrent stop condition:</source>
        <translation>Torrent stop condition:</translation>
    </message>
    <message>
        <source>Trusted proxies list:</source>
        <translation>Trusted proxies list:</translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation>Tuesday</translation>
    </message>
    <message>
        <source>Type of service (ToS) for connections to peers</source>
        <translation>Type of service (ToS) for connections to peers</translation>
    </message>
    <message>
        <source>Type:</source>
        <translation>Type:</translation>
    </message>
    <message>
        <source>UPnP lease duration [0: permanent lease]</source>
        <translation>UPnP lease duration [0: permanent lease]</translation>
    </message>
    <message>
        <source>Update my dynamic domain name</source>
        <translation>Update my dynamic domain name</translation>
    </message>
    <message>
        <source>Upload choking algorithm</source>
        <translation>Upload choking algorithm</translation>
    </message>
    <message>
        <source>Upload rate based</source>
        <translation>Upload rate based</translation>
    </message>
    <message>
        <source>Upload rate threshold:</source>
        <translation>Upload rate threshold:</translation>
    </message>
    <message>
        <source>Upload slots behavior</source>
        <translation>Upload slots behavior</translation>
    </message>
    <message>
        <source>Upload:</source>
        <translation>Upload:</translation>
    </message>
    <message>
        <source>Use Category paths in Manual Mode</source>
        <translation>Use Category paths in Manual Mode</translation>
    </message>
    <message>
        <source>Use HTTPS instead of HTTP</source>
        <translation>Use HTTPS instead of HTTP</translation>
    </message>
    <message>
        <source>Use UPnP / NAT-PMP port forwarding from my router</source>
        <translation>Use UPnP / NAT-PMP port forwarding from my router</translation>
    </message>
    <message>
        <source>Use UPnP / NAT-PMP to forward the port from my router</source>
        <translation>Use UPnP / NAT-PMP to forward the port from my router</translation>
    </message>
    <message>
        <source>Use a different port on each startup</source>
        <translation>Use a different port on each startup</translation>
    </message>
    <message>
        <source>Use alternative Web UI</source>
        <translation>Use alternative Web UI</translation>
    </message>
    <message>
        <source>Use piece extent affinity</source>
        <translation>Use piece extent affinity</translation>
    </message>
    <message>
        <source>Use proxy for hostname lookups</source>
        <translation>Use proxy for hostname lookups</translation>
    </message>
    <message>
        <source>Use proxy for peer connections</source>
        <translation>Use proxy for peer connections</translation>
    </message>
    <message>
        <source>Use proxy only for torrents</source>
        <translation>Use proxy only for torrents</translation>
    </message>
    <message>
        <source>User Interface Language:</source>
        <translation>User Interface Language:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Username:</translation>
    </message>
    <message>
        <source>Validate HTTPS tracker certificates</source>
        <translation>Validate HTTPS tracker certificates</translation>
    </message>
    <message>
        <source>Web UI</source>
        <translation>Web UI</translation>
    </message>
    <message>
        <source>Web User Interface (Remote control)</source>
        <translation>Web User Interface (Remote control)</translation>
    </message>
    <message>
        <source>Wednesday</source>
        <translation>Wednesday</translation>
    </message>
    <message>
        <source>Weekdays</source>
        <translation>Weekdays</translation>
    </message>
    <message>
        <source>Weekends</source>
        <translation>Weekends</translation>
    </message>
    <message>
        <source>When Category Save Path changed:</source>
        <translation>When Category Save Path changed:</translation>
    </message>
    <message>
        <source>When Default Save Path changed:</source>
        <translation>When Default Save Path changed:</translation>
    </message>
    <message>
        <source>When Torrent Category changed:</source>
        <translation>When Torrent Category changed:</translation>
    </message>
    <message>
        <source>When adding a torrent</source>
        <translation>When adding a torrent</translation>
    </message>
    <message>
        <source>When ratio reaches</source>
        <translation>When ratio reaches</translation>
    </message>
    <message>
        <source>When seeding time reaches</source>
        <translation>When seeding time reaches</translation>
    </message>
    <message>
        <source>When:</source>
        <translation>When:</translation>
    </message>
    <message>
        <source>Write-through</source>
        <translation>Write-through</translation>
    </message>
    <message>
        <source>ban for:</source>
        <translation>ban for:</translation>
    </message>
    <message>
        <source>hours</source>
        <translation>hours</translation>
    </message>
    <message>
        <source>libtorrent Section</source>
        <translation>libtorrent Section</translation>
    </message>
    <message>
        <source>min</source>
        <translation>min</translation>
    </message>
    <message>
        <source>minutes</source>
        <translation>minutes</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>sec</source>
        <translation>sec</translation>
    </message>
    <message>
        <source>then</source>
        <translation>then</translation>
    </message>
    <message>
        <source>μTP-TCP mixed mode algorithm</source>
        <translation>μTP-TCP mixed mode algorithm</translation>
    </message>
</context>
<context>
    <name>PeerListWidget</name>
    <message>
        <source>Add peers...</source>
        <translation>Add peers...</translation>
    </message>
    <message>
        <source>Are you sure you want to permanently ban the selected peers?</source>
        <translation>Are you sure you want to permanently ban the selected peers?</translation>
    </message>
    <message>
        <source>Ban peer permanently</source>
        <translation>Ban peer permanently</translation>
    </message>
    <message>
        <source>Client</source>
        <translation>Client</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Connection</translation>
    </message>
    <message>
        <source>Copy IP:port</source>
        <translation>Copy IP:port</translation>
    </message>
    <message>
        <source>Country/Region</source>
        <translation>Country/Region</translation>
    </message>
    <message>
        <source>Down Speed</source>
        <translation>Down Speed</translation>
    </message>
    <message>
        <source>Downloaded</source>
        <translation>Downloaded</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Files</translation>
    </message>
    <message>
        <source>Flags</source>
        <translation>Flags</translation>
    </message>
    <message>
        <source>IP</source>
        <translation>IP</translation>
    </message>
    <message>
        <source>Peer ID Client</source>
        <translation>Peer ID Client</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>Relevance</source>
        <translation>Relevance</translation>
    </message>
    <message>
        <source>Up Speed</source>
        <translation>Up Speed</translation>
    </message>
    <message>
        <source>Uploaded</source>
        <translation>Uploaded</translation>
    </message>
</context>
<context>
    <name>PeersAdditionDialog</name>
    <message>
        <source>Add</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Add Peers</source>
        <translation>Add Peers</translation>
    </message>
    <message>
        <source>Format: IPv4:port / [IPv6]:port</source>
        <translation>Format: IPv4:port / [IPv6]:port</translation>
    </message>
    <message>
        <source>List of peers to add (one IP per line):</source>
        <translation>List of peers to add (one IP per line):</translation>
    </message>
    <message>
        <source>No peer entered</source>
        <translation>No peer entered</translation>
    </message>
</context>
<context>
    <name>PluginSelectDlg</name>
    <message>
        <source>Check for updates</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>Checking for updates...</source>
        <translation>Checking for updates...</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Enabled</translation>
    </message>
    <message>
        <source>Install a new one</source>
        <translation>Install a new one</translation>
    </message>
    <message>
        <source>Installed search plugins:</source>
        <translation>Installed search plugins:</translation>
    </message>
    <message>
        <source>Installing plugin %1...</source>
        <translation>Installing plugin %1...</translation>
    </message>
    <message>
        <source>No outcome yet: the program log will tell it.</source>
        <translation>No outcome yet: the program log will tell it.</translation>
    </message>
    <message>
        <source>Plugin %1 %2 is installed.</source>
        <translation>Plugin %1 %2 is installed.</translation>
    </message>
    <message>
        <source>Search plugins</source>
        <translation>Search plugins</translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation>Uninstall</translation>
    </message>
    <message>
        <source>Warning: Be sure to comply with your country's copyright laws when downloading torrents from any of these search engines.</source>
        <translation>Warning: Be sure to comply with your country's copyright laws when downloading torrents from any of these search engines.</translation>
    </message>
</context>
<context>
    <name>PluginSourceDlg</name>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Install</translation>
    </message>
    <message>
        <source>Invalid link</source>
        <translation>Invalid link</translation>
    </message>
    <message>
        <source>Plugin source</source>
        <translation>Plugin source</translation>
    </message>
    <message>
        <source>Web address or path of a .py plugin file</source>
        <translation>Web address or path of a .py plugin file</translation>
    </message>
</context>
<context>
    <name>PropListDelegate</name>
    <message>
        <source>Do not download</source>
        <translation>Do not download</translation>
    </message>
    <message>
        <source>High</source>
        <translation>High</translation>
    </message>
    <message>
        <source>Maximum</source>
        <translation>Maximum</translation>
    </message>
    <message>
        <source>Mixed</source>
        <translation>Mixed</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
</context>
<context>
    <name>PropTabBar</name>
    <message>
        <source>Content</source>
        <translation>Content</translation>
    </message>
    <message>
        <source>General</source>
        <translation>General</translation>
    </message>
    <message>
        <source>HTTP Sources</source>
        <translation>HTTP Sources</translation>
    </message>
    <message>
        <source>Peers</source>
        <translation>Peers</translation>
    </message>
    <message>
        <source>Trackers</source>
        <translation>Trackers</translation>
    </message>
</context>
<context>
    <name>PropertiesWidget</name>
    <message>
        <source>%1 avg.</source>
        <translation>%1 avg.</translation>
    </message>
    <message>
        <source>%1 max</source>
        <translation>%1 max</translation>
    </message>
    <message>
        <source>%1 this session</source>
        <translation>%1 this session</translation>
    </message>
    <message>
        <source>%1 total</source>
        <translation>%1 total</translation>
    </message>
    <message>
        <source>%1 x %2 (have %3)</source>
        <translation>%1 x %2 (have %3)</translation>
    </message>
    <message>
        <source>Added On:</source>
        <translation>Added On:</translation>
    </message>
    <message>
        <source>Availability</source>
        <translation>Availability</translation>
    </message>
    <message>
        <source>Collapse/expand</source>
        <translation>Collapse/expand</translation>
    </message>
    <message>
        <source>Comment:</source>
        <translation>Comment:</translation>
    </message>
    <message>
        <source>Completed On:</source>
        <translation>Completed On:</translation>
    </message>
    <message>
        <source>Connections:</source>
        <translation>Connections:</translation>
    </message>
    <message>
        <source>Created By:</source>
        <translation>Created By:</translation>
    </message>
    <message>
        <source>Created On:</source>
        <translation>Created On:</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>Download Limit:</source>
        <translation>Download Limit:</translation>
    </message>
    <message>
        <source>Download Priority</source>
        <translation>Download Priority</translation>
    </message>
    <message>
        <source>Download Speed:</source>
        <translation>Download Speed:</translation>
    </message>
    <message>
        <source>Downloaded:</source>
        <translation>Downloaded:</translation>
    </message>
    <message>
        <source>ETA:</source>
        <translation>ETA:</translation>
    </message>
    <message>
        <source>Info Hash v1:</source>
        <translation>Info Hash v1:</translation>
    </message>
    <message>
        <source>Info Hash v2:</source>
        <translation>Info Hash v2:</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Last Seen Complete:</source>
        <translation>Last Seen Complete:</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation>N/A</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Peers:</source>
        <translation>Peers:</translation>
    </message>
    <message>
        <source>Pieces:</source>
        <translation>Pieces:</translation>
    </message>
    <message>
        <source>Priority</source>
        <translation>Priority</translation>
    </message>
    <message>
        <source>Private:</source>
        <translation>Private:</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>Progress:</source>
        <translation>Progress:</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Properties</translation>
    </message>
    <message>
        <source>Reannounce In:</source>
        <translation>Reannounce In:</translation>
    </message>
    <message>
        <source>Remaining</source>
        <translation>Remaining</translation>
    </message>
    <message>
        <source>Rename...</source>
        <translation>Rename...</translation>
    </message>
    <message>
        <source>Save Path:</source>
        <translation>Save Path:</translation>
    </message>
    <message>
        <source>Seeds:</source>
        <translation>Seeds:</translation>
    </message>
    <message>
        <source>Share Ratio:</source>
        <translation>Share Ratio:</translation>
    </message>
    <message>
        <source>Time Active:</source>
        <translation>Time Active:</translation>
    </message>
    <message>
        <source>Total Size</source>
        <translation>Total Size</translation>
    </message>
    <message>
        <source>Total Size:</source>
        <translation>Total Size:</translation>
    </message>
    <message>
        <source>Transfer</source>
        <translation>Transfer</translation>
    </message>
    <message>
        <source>Unable to load the torrent properties.</source>
        <translation>Unable to load the torrent properties.</translation>
    </message>
    <message>
        <source>Upload Limit:</source>
        <translation>Upload Limit:</translation>
    </message>
    <message>
        <source>Upload Speed:</source>
        <translation>Upload Speed:</translation>
    </message>
    <message>
        <source>Uploaded:</source>
        <translation>Uploaded:</translation>
    </message>
    <message>
        <source>Wasted:</source>
        <translation>Wasted:</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>seeded for %1</source>
        <translation>seeded for %1</translation>
    </message>
</context>
<context>
    <name>RSSWidget</name>
    <message>
        <source>Are you sure you want to delete the selected RSS feeds?</source>
        <translation>Are you sure you want to delete the selected RSS feeds?</translation>
    </message>
    <message>
        <source>Author: </source>
        <translation>Author: </translation>
    </message>
    <message>
        <source>Copy feed URL</source>
        <translation>Copy feed URL</translation>
    </message>
    <message>
        <source>Date: </source>
        <translation>Date: </translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Deletion confirmation</source>
        <translation>Deletion confirmation</translation>
    </message>
    <message>
        <source>Download torrent</source>
        <translation>Download torrent</translation>
    </message>
    <message>
        <source>Feed URL:</source>
        <translation>Feed URL:</translation>
    </message>
    <message>
        <source>Fetching of RSS feeds is disabled now! You can enable it in application settings.</source>
        <translation>Fetching of RSS feeds is disabled now! You can enable it in application settings.</translation>
    </message>
    <message>
        <source>Folder name:</source>
        <translation>Folder name:</translation>
    </message>
    <message>
        <source>Invalid link</source>
        <translation>Invalid link</translation>
    </message>
    <message>
        <source>Mark items read</source>
        <translation>Mark items read</translation>
    </message>
    <message>
        <source>New feed name:</source>
        <translation>New feed name:</translation>
    </message>
    <message>
        <source>New folder...</source>
        <translation>New folder...</translation>
    </message>
    <message>
        <source>New subscription</source>
        <translation>New subscription</translation>
    </message>
    <message>
        <source>New subscription...</source>
        <translation>New subscription...</translation>
    </message>
    <message>
        <source>Open news URL</source>
        <translation>Open news URL</translation>
    </message>
    <message>
        <source>Please choose a folder name</source>
        <translation>Please choose a folder name</translation>
    </message>
    <message>
        <source>Please choose a new name for this RSS feed</source>
        <translation>Please choose a new name for this RSS feed</translation>
    </message>
    <message>
        <source>Please type a RSS feed URL</source>
        <translation>Please type a RSS feed URL</translation>
    </message>
    <message>
        <source>RSS Downloader...</source>
        <translation>RSS Downloader...</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>Rename...</source>
        <translation>Rename...</translation>
    </message>
    <message>
        <source>Torrents: (double-click to download)</source>
        <translation>Torrents: (double-click to download)</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Update all</source>
        <translation>Update all</translation>
    </message>
</context>
<context>
    <name>ScanFoldersModel</name>
    <message>
        <source>Default save location</source>
        <translation>Default save location</translation>
    </message>
    <message>
        <source>Monitored Folder</source>
        <translation>Monitored Folder</translation>
    </message>
    <message>
        <source>Monitored folder</source>
        <translation>Monitored folder</translation>
    </message>
    <message>
        <source>Other...</source>
        <translation>Other...</translation>
    </message>
    <message>
        <source>Override Save Location</source>
        <translation>Override Save Location</translation>
    </message>
</context>
<context>
    <name>SearchEngineWidget</name>
    <message>
        <source>All categories</source>
        <translation>All categories</translation>
    </message>
    <message>
        <source>All plugins</source>
        <translation>All plugins</translation>
    </message>
    <message>
        <source>Category:</source>
        <translation>Category:</translation>
    </message>
    <message>
        <source>Close tab</source>
        <translation>Close tab</translation>
    </message>
    <message>
        <source>Only enabled</source>
        <translation>Only enabled</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Search plugins</source>
        <translation>Search plugins</translation>
    </message>
    <message>
        <source>Search plugins...</source>
        <translation>Search plugins...</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>There are no search plugins installed. Click the "Search plugins..." button at the top right of the window to install some.</source>
        <translation>There are no search plugins installed. Click the "Search plugins..." button at the top right of the window to install some.</translation>
    </message>
</context>
<context>
    <name>SearchJobWidget</name>
    <message>
        <source>Download</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>Filter search results...</source>
        <translation>Filter search results...</translation>
    </message>
    <message>
        <source>Invalid link</source>
        <translation>Invalid link</translation>
    </message>
    <message>
        <source>Open description page</source>
        <translation>Open description page</translation>
    </message>
    <message>
        <source>Results</source>
        <translation>Results</translation>
    </message>
    <message>
        <source>Results (showing %1 out of %2):</source>
        <translation>Results (showing %1 out of %2):</translation>
    </message>
    <message>
        <source>Search aborted</source>
        <translation>Search aborted</translation>
    </message>
    <message>
        <source>Search has finished</source>
        <translation>Search has finished</translation>
    </message>
    <message>
        <source>Searching...</source>
        <translation>Searching...</translation>
    </message>
</context>
<context>
    <name>SearchPluginsTable</name>
    <message>
        <source>Enabled</source>
        <translation>Enabled</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Url</source>
        <translation>Url</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
</context>
<context>
    <name>SearchResultsTable</name>
    <message>
        <source>Leechers</source>
        <translation>Leechers</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Search engine</source>
        <translation>Search engine</translation>
    </message>
    <message>
        <source>Seeders</source>
        <translation>Seeders</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Size</translation>
    </message>
</context>
<context>
    <name>SpeedLimitDialog</name>
    <message>
        <source>0 means unlimited</source>
        <translation>0 means unlimited</translation>
    </message>
    <message>
        <source>Download limit:</source>
        <translation>Download limit:</translation>
    </message>
    <message>
        <source>Torrent Download Speed Limiting</source>
        <translation>Torrent Download Speed Limiting</translation>
    </message>
    <message>
        <source>Torrent Upload Speed Limiting</source>
        <translation>Torrent Upload Speed Limiting</translation>
    </message>
    <message>
        <source>Upload limit:</source>
        <translation>Upload limit:</translation>
    </message>
</context>
<context>
    <name>StatsDialog</name>
    <message>
        <source>%1 ms</source>
        <translation>%1 ms</translation>
    </message>
    <message>
        <source>All-time download:</source>
        <translation>All-time download:</translation>
    </message>
    <message>
        <source>All-time share ratio:</source>
        <translation>All-time share ratio:</translation>
    </message>
    <message>
        <source>All-time upload:</source>
        <translation>All-time upload:</translation>
    </message>
    <message>
        <source>Average time in queue:</source>
        <translation>Average time in queue:</translation>
    </message>
    <message>
        <source>Cache statistics</source>
        <translation>Cache statistics</translation>
    </message>
    <message>
        <source>Connected peers:</source>
        <translation>Connected peers:</translation>
    </message>
    <message>
        <source>Performance statistics</source>
        <translation>Performance statistics</translation>
    </message>
    <message>
        <source>Queued I/O jobs:</source>
        <translation>Queued I/O jobs:</translation>
    </message>
    <message>
        <source>Read cache hits:</source>
        <translation>Read cache hits:</translation>
    </message>
    <message>
        <source>Read cache overload:</source>
        <translation>Read cache overload:</translation>
    </message>
    <message>
        <source>Session waste:</source>
        <translation>Session waste:</translation>
    </message>
    <message>
        <source>Statistics</source>
        <translation>Statistics</translation>
    </message>
    <message>
        <source>Total buffer size:</source>
        <translation>Total buffer size:</translation>
    </message>
    <message>
        <source>Total queued size:</source>
        <translation>Total queued size:</translation>
    </message>
    <message>
        <source>User statistics</source>
        <translation>User statistics</translation>
    </message>
    <message>
        <source>Write cache overload:</source>
        <translation>Write cache overload:</translation>
    </message>
</context>
<context>
    <name>StatusBar</name>
    <message>
        <source>DHT: %1 nodes</source>
        <translation>DHT: %1 nodes</translation>
    </message>
</context>
<context>
    <name>StatusFilterWidget</name>
    <message>
        <source>Active</source>
        <translation>Active</translation>
    </message>
    <message>
        <source>All</source>
        <translation>All</translation>
    </message>
    <message>
        <source>Checking</source>
        <translation>Checking</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Completed</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Downloading</translation>
    </message>
    <message>
        <source>Errored</source>
        <translation>Errored</translation>
    </message>
    <message>
        <source>Inactive</source>
        <translation>Inactive</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>Resumed</source>
        <translation>Resumed</translation>
    </message>
    <message>
        <source>Seeding</source>
        <translation>Seeding</translation>
    </message>
    <message>
        <source>Stalled</source>
        <translation>Stalled</translation>
    </message>
    <message>
        <source>Stalled Downloading</source>
        <translation>Stalled Downloading</translation>
    </message>
    <message>
        <source>Stalled Uploading</source>
        <translation>Stalled Uploading</translation>
    </message>
</context>
<context>
    <name>TagFilterModel</name>
    <message>
        <source>All</source>
        <translation>All</translation>
    </message>
    <message>
        <source>Untagged</source>
        <translation>Untagged</translation>
    </message>
</context>
<context>
    <name>TagFilterWidget</name>
    <message>
        <source>Add tag...</source>
        <translation>Add tag...</translation>
    </message>
    <message>
        <source>Remove tag</source>
        <translation>Remove tag</translation>
    </message>
    <message>
        <source>Remove unused tags</source>
        <translation>Remove unused tags</translation>
    </message>
    <message>
        <source>Tag:</source>
        <translation>Tag:</translation>
    </message>
</context>
<context>
    <name>TorrentContentTreeView</name>
    <message>
        <source>New name:</source>
        <translation>New name:</translation>
    </message>
    <message>
        <source>Renaming</source>
        <translation>Renaming</translation>
    </message>
    <message>
        <source>The name is empty or not allowed.</source>
        <translation>The name is empty or not allowed.</translation>
    </message>
    <message>
        <source>The name must not contain a path separator.</source>
        <translation>The name must not contain a path separator.</translation>
    </message>
</context>
<context>
    <name>TrackerFiltersList</name>
    <message>
        <source>All</source>
        <translation>All</translation>
    </message>
    <message>
        <source>Trackerless</source>
        <translation>Trackerless</translation>
    </message>
</context>
<context>
    <name>TrackerListWidget</name>
    <message>
        <source>Add trackers...</source>
        <translation>Add trackers...</translation>
    </message>
    <message>
        <source>Copy tracker URL</source>
        <translation>Copy tracker URL</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Disabled</translation>
    </message>
    <message>
        <source>Edit tracker URL...</source>
        <translation>Edit tracker URL...</translation>
    </message>
    <message>
        <source>Leeches</source>
        <translation>Leeches</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation>N/A</translation>
    </message>
    <message>
        <source>Not contacted yet</source>
        <translation>Not contacted yet</translation>
    </message>
    <message>
        <source>Not working</source>
        <translation>Not working</translation>
    </message>
    <message>
        <source>Peers</source>
        <translation>Peers</translation>
    </message>
    <message>
        <source>Remove tracker</source>
        <translation>Remove tracker</translation>
    </message>
    <message>
        <source>Seeds</source>
        <translation>Seeds</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>The tracker URL cannot be empty</source>
        <translation>The tracker URL cannot be empty</translation>
    </message>
    <message>
        <source>Tier</source>
        <translation>Tier</translation>
    </message>
    <message>
        <source>Times Downloaded</source>
        <translation>Times Downloaded</translation>
    </message>
    <message>
        <source>Tracker URL:</source>
        <translation>Tracker URL:</translation>
    </message>
    <message>
        <source>Tracker editing</source>
        <translation>Tracker editing</translation>
    </message>
    <message>
        <source>URL</source>
        <translation>URL</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Updating...</translation>
    </message>
    <message>
        <source>Working</source>
        <translation>Working</translation>
    </message>
</context>
<context>
    <name>TrackersAdditionDialog</name>
    <message>
        <source>Add</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Add trackers</source>
        <translation>Add trackers</translation>
    </message>
    <message>
        <source>List of trackers to add (one per line):</source>
        <translation>List of trackers to add (one per line):</translation>
    </message>
    <message>
        <source>No tracker entered</source>
        <translation>No tracker entered</translation>
    </message>
</context>
<context>
    <name>TransferListDelegate</name>
    <message>
        <source>Allocating</source>
        <translation>Allocating</translation>
    </message>
    <message>
        <source>Checking</source>
        <translation>Checking</translation>
    </message>
    <message>
        <source>Checking resume data</source>
        <translation>Checking resume data</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Completed</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Downloading</translation>
    </message>
    <message>
        <source>Downloading metadata</source>
        <translation>Downloading metadata</translation>
    </message>
    <message>
        <source>Errored</source>
        <translation>Errored</translation>
    </message>
    <message>
        <source>Missing Files</source>
        <translation>Missing Files</translation>
    </message>
    <message>
        <source>Moving</source>
        <translation>Moving</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>Queued</source>
        <translation>Queued</translation>
    </message>
    <message>
        <source>Seeding</source>
        <translation>Seeding</translation>
    </message>
    <message>
        <source>Stalled</source>
        <translation>Stalled</translation>
    </message>
    <message>
        <source>[F] Downloading</source>
        <translation>[F] Downloading</translation>
    </message>
    <message>
        <source>[F] Seeding</source>
        <translation>[F] Seeding</translation>
    </message>
</context>
<context>
    <name>TransferListFiltersWidget</name>
    <message>
        <source>Categories</source>
        <translation>Categories</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Tags</source>
        <translation>Tags</translation>
    </message>
    <message>
        <source>Trackers</source>
        <translation>Trackers</translation>
    </message>
</context>
<context>
    <name>TransferListModel</name>
    <message>
        <source>#</source>
        <translation>#</translation>
    </message>
    <message>
        <source>Added On</source>
        <translation>Added On</translation>
    </message>
    <message>
        <source>Availability</source>
        <translation>Availability</translation>
    </message>
    <message>
        <source>Category</source>
        <translation>Category</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Completed</translation>
    </message>
    <message>
        <source>Completed On</source>
        <translation>Completed On</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>Down Limit</source>
        <translation>Down Limit</translation>
    </message>
    <message>
        <source>Down Speed</source>
        <translation>Down Speed</translation>
    </message>
    <message>
        <source>Downloaded</source>
        <translation>Downloaded</translation>
    </message>
    <message>
        <source>ETA</source>
        <translation>ETA</translation>
    </message>
    <message>
        <source>Last Activity</source>
        <translation>Last Activity</translation>
    </message>
    <message>
        <source>Last Seen Complete</source>
        <translation>Last Seen Complete</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Peers</source>
        <translation>Peers</translation>
    </message>
    <message>
        <source>Ratio</source>
        <translation>Ratio</translation>
    </message>
    <message>
        <source>Ratio Limit</source>
        <translation>Ratio Limit</translation>
    </message>
    <message>
        <source>Remaining</source>
        <translation>Remaining</translation>
    </message>
    <message>
        <source>Save path</source>
        <translation>Save path</translation>
    </message>
    <message>
        <source>Seeds</source>
        <translation>Seeds</translation>
    </message>
    <message>
        <source>Session Download</source>
        <translation>Session Download</translation>
    </message>
    <message>
        <source>Session Upload</source>
        <translation>Session Upload</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Status Icon</source>
        <translation>Status Icon</translation>
    </message>
    <message>
        <source>Tags</source>
        <translation>Tags</translation>
    </message>
    <message>
        <source>Time Active</source>
        <translation>Time Active</translation>
    </message>
    <message>
        <source>Total Size</source>
        <translation>Total Size</translation>
    </message>
    <message>
        <source>Tracker</source>
        <translation>Tracker</translation>
    </message>
    <message>
        <source>Up Limit</source>
        <translation>Up Limit</translation>
    </message>
    <message>
        <source>Up Speed</source>
        <translation>Up Speed</translation>
    </message>
    <message>
        <source>Uploaded</source>
        <translation>Uploaded</translation>
    </message>
</context>
<context>
    <name>TransferListWidget</name>
    <message>
        <source>Add Tags</source>
        <translation>Add Tags</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Add...</translation>
    </message>
    <message>
        <source>Automatic Torrent Management</source>
        <translation>Automatic Torrent Management</translation>
    </message>
    <message>
        <source>Category</source>
        <translation>Category</translation>
    </message>
    <message>
        <source>Category:</source>
        <translation>Category:</translation>
    </message>
    <message>
        <source>Comma-separated tags:</source>
        <translation>Comma-separated tags:</translation>
    </message>
    <message>
        <source>Download first and last pieces first</source>
        <translation>Download first and last pieces first</translation>
    </message>
    <message>
        <source>Download in sequential order</source>
        <translation>Download in sequential order</translation>
    </message>
    <message>
        <source>Export .torrent</source>
        <translation>Export .torrent</translation>
    </message>
    <message>
        <source>Force Resume</source>
        <translation>Force Resume</translation>
    </message>
    <message>
        <source>Force reannounce</source>
        <translation>Force reannounce</translation>
    </message>
    <message>
        <source>Force recheck</source>
        <translation>Force recheck</translation>
    </message>
    <message>
        <source>Limit download rate...</source>
        <translation>Limit download rate...</translation>
    </message>
    <message>
        <source>Limit share ratio...</source>
        <translation>Limit share ratio...</translation>
    </message>
    <message>
        <source>Limit upload rate...</source>
        <translation>Limit upload rate...</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Location</translation>
    </message>
    <message>
        <source>New Category</source>
        <translation>New Category</translation>
    </message>
    <message>
        <source>New name:</source>
        <translation>New name:</translation>
    </message>
    <message>
        <source>New...</source>
        <translation>New...</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Queue</source>
        <translation>Queue</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Remove All</source>
        <translation>Remove All</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>Rename...</source>
        <translation>Rename...</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>Save path:</source>
        <translation>Save path:</translation>
    </message>
    <message>
        <source>Set location</source>
        <translation>Set location</translation>
    </message>
    <message>
        <source>Set location...</source>
        <translation>Set location...</translation>
    </message>
    <message>
        <source>Super seeding mode</source>
        <translation>Super seeding mode</translation>
    </message>
    <message>
        <source>Tags</source>
        <translation>Tags</translation>
    </message>
    <message>
        <source>Torrent Download Speed Limiting</source>
        <translation>Torrent Download Speed Limiting</translation>
    </message>
    <message>
        <source>Torrent Upload Speed Limiting</source>
        <translation>Torrent Upload Speed Limiting</translation>
    </message>
</context>
<context>
    <name>UpDownRatioDialog</name>
    <message>
        <source>Invalid number of minutes</source>
        <translation>Invalid number of minutes</translation>
    </message>
    <message>
        <source>Invalid ratio</source>
        <translation>Invalid ratio</translation>
    </message>
    <message>
        <source>Set a ratio or a number of minutes</source>
        <translation>Set a ratio or a number of minutes</translation>
    </message>
    <message>
        <source>Set no share limit</source>
        <translation>Set no share limit</translation>
    </message>
    <message>
        <source>Set share limit to</source>
        <translation>Set share limit to</translation>
    </message>
    <message>
        <source>Torrent Upload/Download Ratio Limiting</source>
        <translation>Torrent Upload/Download Ratio Limiting</translation>
    </message>
    <message>
        <source>Use global share limit</source>
        <translation>Use global share limit</translation>
    </message>
    <message>
        <source>minutes</source>
        <translation>minutes</translation>
    </message>
    <message>
        <source>ratio</source>
        <translation>ratio</translation>
    </message>
</context>
<context>
    <name>confirmDeletionDlg</name>
    <message>
        <source>Also permanently delete the files</source>
        <translation>Also permanently delete the files</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Remove torrent(s)</source>
        <translation>Remove torrent(s)</translation>
    </message>
</context>
<context>
    <name>downloadFromURL</name>
    <message>
        <source>Add Torrent Links</source>
        <translation>Add Torrent Links</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>Download from URLs</source>
        <translation>Download from URLs</translation>
    </message>
</context>
<context>
    <name>misc</name>
    <message>
        <source>%1d %2h</source>
        <translation>%1d %2h</translation>
    </message>
    <message>
        <source>%1h %2m</source>
        <translation>%1h %2m</translation>
    </message>
    <message>
        <source>%1m</source>
        <translation>%1m</translation>
    </message>
    <message>
        <source>/s</source>
        <translation>/s</translation>
    </message>
    <message>
        <source>&lt; 1m</source>
        <translation>&lt; 1m</translation>
    </message>
    <message>
        <source>B</source>
        <translation>B</translation>
    </message>
    <message>
        <source>EiB</source>
        <translation>EiB</translation>
    </message>
    <message>
        <source>GiB</source>
        <translation>GiB</translation>
    </message>
    <message>
        <source>KiB</source>
        <translation>KiB</translation>
    </message>
    <message>
        <source>KiB/s</source>
        <translation>KiB/s</translation>
    </message>
    <message>
        <source>MiB</source>
        <translation>MiB</translation>
    </message>
    <message>
        <source>PiB</source>
        <translation>PiB</translation>
    </message>
    <message>
        <source>TiB</source>
        <translation>TiB</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Unknown</translation>
    </message>
</context>
</TS>
