<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ar" sourcelanguage="en">
<context>
    <name>AboutDialog</name>
    <message>
        <source>A headless BitTorrent client, controlled from the web browser.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About Fernwhistle</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bitness</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Software Used</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This program is free software.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AddNewTorrentDialog</name>
    <message>
        <source>Automatic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Category:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Content layout:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create subfolder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do not create subfolder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download first and last pieces first</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download in sequential order</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files checked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manual</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Metadata received</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Original</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename torrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save files to location:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skip hash check</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start torrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop condition:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torrent Management Mode:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torrent options</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AutomatedRssDownloader</name>
    <message>
        <source>A rule with this name already exists, please choose another name.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Paused:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add new rule...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Always</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apply Rule to Feeds:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to clear the list of downloaded episodes for the selected rule?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to remove the selected download rules?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Assign Category:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Auto downloading of RSS torrents is currently disabled. You can enable it in application settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear downloaded episodes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear downloaded episodes...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create subfolder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete rule</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Don't create subfolder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download Rules</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Episode Filter:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ignore Subsequent Matches for (0 to Disable)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid episode filter. Example: 1x2;8-15;5;30-;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Matching RSS Articles</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Must Contain:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Must Not Contain:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Never</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New rule name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Original</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please type the name of the new download rule.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please type the new rule name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSS Downloader</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename rule...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rule Definition</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rule deletion confirmation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rule renaming</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save to a Different Directory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save to:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torrent content layout:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use Regular Expressions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use Smart Episode Filter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use global settings</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CategoryFilterModel</name>
    <message>
        <source>All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uncategorized</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CategoryFilterWidget</name>
    <message>
        <source>Add category...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit Category</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit category...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause torrents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove category</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove torrents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove unused categories</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resume torrents</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FeedListWidget</name>
    <message>
        <source>RSS Feeds</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HttpServer</name>
    <message>
        <source>Apply</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to remove the %1 selected torrents from the transfer list?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to remove the selected torrent from the transfer list?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Category name cannot be empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Columns</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cookie:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download Torrents from their URLs or Magnet links</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fernwhistle Web UI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fernwhistle client is not reachable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fernwhistle has been shutdown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Free space: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid Username or Password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid speed limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>JavaScript is turned off in this browser. The Web UI needs it: turn it on, then reload this page.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Limit download rate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Limit upload rate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name cannot be empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No torrent was added.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only one link per line</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select at least one torrent file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please type at least one URL.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Register to handle magnet links...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save path is empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tag name cannot be empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torrent files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to log in, Fernwhistle is probably unreachable.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload Torrents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload local torrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Username</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Torrent File...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Torrent Link...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alternative speed limits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alternative speed limits: Off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alternative speed limits: On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to quit Fernwhistle?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click to change the global limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection status: Connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection status: Disconnected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection status: Firewalled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filters Sidebar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Global Download Speed Limiting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Global Upload Speed Limiting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move Down</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move Up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move to Bottom</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move to Top</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Options...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSS Reader</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resume All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search Engine</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Speed in Title Bar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status Bar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To use this feature, the WebUI needs to be accessed over HTTPS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tools</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Top Toolbar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Transfers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>View</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your browser does not support this feature</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[D: %1, U: %2] Fernwhistle %3</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>OptionsDialog</name>
    <message>
        <source>%1: enter a number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: enter a value of at least %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: enter a value of at most %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: enter a whole number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(None)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0 means unlimited</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A password is set: leave empty to keep it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add custom HTTP headers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All addresses</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow encryption</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow multiple connections from the same IP address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alternative Rate Limits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Always</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Always announce to all tiers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Always announce to all trackers in a tier</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Anti-leech</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Any interface</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Append .!fW extension to incomplete files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apply rate limit to peers on LAN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apply rate limit to transport overhead</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apply rate limit to µTP protocol</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apply to trackers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Asynchronous I/O threads</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authentication</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatically add these trackers to new downloads:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatically add torrents from:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ban client after consecutive failures:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>BitTorrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bypass authentication for clients in whitelisted IP subnets</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bypass authentication for clients on localhost</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificate:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Coalesce reads &amp;amp; writes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connections Limits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy .torrent files for finished downloads to:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy .torrent files to:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create subfolder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default Save Path:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default Torrent Management Mode:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete .torrent files afterwards</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable OS cache</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable encryption</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disallow connection to peers on privileged ports</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk IO read mode:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk IO type (requires restart):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk IO write mode:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk cache</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk cache expiry interval</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk queue size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do not count slow torrents in these limits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do not start the download automatically</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Domain name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Don't create subfolder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download REPACK/PROPER episodes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download rate threshold:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloads</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Email notification upon download completion</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Embedded tracker port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Cross-Site Request Forgery (CSRF) protection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable DHT (decentralized network) to find more peers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Host header validation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Local Peer Discovery to find more peers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable OS cache</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Peer Exchange (PeX) to find more peers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable anonymous mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable auto downloading of RSS torrents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable clickjacking protection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable cookie Secure flag (requires HTTPS)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable embedded tracker</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable fetching RSS feeds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable port forwarding for embedded tracker</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable reverse proxy support</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable super seeding for torrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encryption mode:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every day</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Excluded file names</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fastest upload</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fastresume files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Feeds refresh interval:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fernwhistle Section</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File pool size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files checked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files location:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filter path (.dat, .p2p, .p2b):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filters:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fixed slots</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Friday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>From:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Global Rate Limits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Global maximum number of connections:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Global maximum number of upload slots:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>HTTP with authentication</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hashing threads</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Host:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IP Filtering</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IP address reported to trackers (requires restart):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IP address:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If added</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep incomplete torrents in:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Key:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>KiB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>KiB/s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Listening Port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log performance warnings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manual</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manually banned IP addresses...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Max active checking torrents:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Max concurrent HTTP announces</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum active downloads:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum active torrents:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum active uploads:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum number of articles per feed:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum number of connections per torrent:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum number of upload slots per torrent:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum outstanding requests to a single peer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Memory mapped files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Metadata received</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MiB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Monday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network interface</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Never</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only English is complete. A language with a percentage has that share of the texts translated; the rest shows in English.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Optional IP address to bind to</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Original</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Outgoing connections per second</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Outgoing ports (Max) [0: disabled]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Outgoing ports (Min) [0: disabled]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Outstanding memory when checking torrents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>POSIX-compliant</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause torrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peer connection protocol:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peer proportional (throttles TCP)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peer turnover disconnect interval</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peer turnover disconnect percentage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peer turnover threshold percentage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Physical memory (RAM) usage limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port used for incoming connections:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pre-allocate disk space for all files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Prefer TCP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Privacy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proxy Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSS Reader</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSS Smart Episode Filter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSS Torrent Auto Downloader</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rate Limits Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reannounce to all trackers when IP or port changed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recheck torrents on completion</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh interval</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Relocate affected torrents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Relocate torrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove torrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove torrent and its files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Require encryption</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resolve peer countries</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resume data storage type (requires restart)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Round-robin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run external program</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run on torrent added</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run on torrent finished</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SMTP server:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SOCKS5 with authentication</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SQLite database (experimental)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saturday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save resume data interval</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saving Management</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Schedule the use of alternative rate limits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Security</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Seeding Limits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send buffer low watermark</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send buffer watermark</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send buffer watermark factor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send upload piece suggestions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server domains:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server-side request forgery (SSRF) mitigation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Service:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Session timeout:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Socket backlog size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Speed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop tracker timeout [0: disabled]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Support internationalized domain name (IDN)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Supported parameters (case sensitive):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switch affected torrents to Manual Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switch torrent to Manual Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TCP and μTP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This server requires a secure connection (SSL)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torrent Queueing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torrent content layout:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torrent inactivity timer:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torrent stop condition:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trusted proxies list:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type of service (ToS) for connections to peers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UPnP lease duration [0: permanent lease]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update my dynamic domain name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload choking algorithm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload rate based</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload rate threshold:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload slots behavior</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use Category paths in Manual Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use HTTPS instead of HTTP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use UPnP / NAT-PMP port forwarding from my router</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use UPnP / NAT-PMP to forward the port from my router</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use a different port on each startup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use alternative Web UI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use piece extent affinity</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use proxy for hostname lookups</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use proxy for peer connections</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use proxy only for torrents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User Interface Language:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Username:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Validate HTTPS tracker certificates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Web UI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Web User Interface (Remote control)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wednesday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Weekdays</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Weekends</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When Category Save Path changed:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When Default Save Path changed:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When Torrent Category changed:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When adding a torrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When ratio reaches</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When seeding time reaches</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write-through</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ban for:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>hours</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>libtorrent Section</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>min</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>minutes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ms</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>sec</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>then</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>μTP-TCP mixed mode algorithm</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PeerListWidget</name>
    <message>
        <source>Add peers...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to permanently ban the selected peers?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ban peer permanently</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Client</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy IP:port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Country/Region</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Down Speed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloaded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Flags</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peer ID Client</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Progress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Relevance</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Up Speed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uploaded</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PeersAdditionDialog</name>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Peers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Format: IPv4:port / [IPv6]:port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>List of peers to add (one IP per line):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No peer entered</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PluginSelectDlg</name>
    <message>
        <source>Check for updates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking for updates...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install a new one</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installed search plugins:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installing plugin %1...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No outcome yet: the program log will tell it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Plugin %1 %2 is installed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search plugins</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning: Be sure to comply with your country's copyright laws when downloading torrents from any of these search engines.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PluginSourceDlg</name>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Plugin source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Web address or path of a .py plugin file</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PropListDelegate</name>
    <message>
        <source>Do not download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>High</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mixed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Normal</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PropTabBar</name>
    <message>
        <source>Content</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>General</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>HTTP Sources</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trackers</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PropertiesWidget</name>
    <message>
        <source>%1 avg.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 max</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 this session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 total</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 x %2 (have %3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Added On:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Availability</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Collapse/expand</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Comment:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Completed On:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connections:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Created By:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Created On:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download Limit:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download Priority</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download Speed:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloaded:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ETA:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Info Hash v1:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Info Hash v2:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last Seen Complete:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>N/A</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peers:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pieces:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Priority</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Private:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Progress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Progress:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Properties</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reannounce In:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remaining</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Path:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Seeds:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share Ratio:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time Active:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total Size:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Transfer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to load the torrent properties.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload Limit:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload Speed:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uploaded:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wasted:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>seeded for %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RSSWidget</name>
    <message>
        <source>Are you sure you want to delete the selected RSS feeds?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Author: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy feed URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Date: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deletion confirmation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download torrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Feed URL:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fetching of RSS feeds is disabled now! You can enable it in application settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mark items read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New feed name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New folder...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New subscription</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New subscription...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open news URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please choose a folder name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please choose a new name for this RSS feed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please type a RSS feed URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSS Downloader...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torrents: (double-click to download)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update all</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ScanFoldersModel</name>
    <message>
        <source>Default save location</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Monitored Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Monitored folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Other...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Override Save Location</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SearchEngineWidget</name>
    <message>
        <source>All categories</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All plugins</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Category:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close tab</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only enabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search plugins</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search plugins...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There are no search plugins installed. Click the "Search plugins..." button at the top right of the window to install some.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SearchJobWidget</name>
    <message>
        <source>Download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filter search results...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open description page</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Results</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Results (showing %1 out of %2):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search aborted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search has finished</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Searching...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SearchPluginsTable</name>
    <message>
        <source>Enabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Url</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SearchResultsTable</name>
    <message>
        <source>Leechers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search engine</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Seeders</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SpeedLimitDialog</name>
    <message>
        <source>0 means unlimited</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download limit:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torrent Download Speed Limiting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torrent Upload Speed Limiting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload limit:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StatsDialog</name>
    <message>
        <source>%1 ms</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All-time download:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All-time share ratio:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All-time upload:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Average time in queue:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cache statistics</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected peers:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Performance statistics</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Queued I/O jobs:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read cache hits:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read cache overload:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Session waste:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Statistics</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total buffer size:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total queued size:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User statistics</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write cache overload:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StatusBar</name>
    <message>
        <source>DHT: %1 nodes</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StatusFilterWidget</name>
    <message>
        <source>Active</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Completed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Errored</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inactive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resumed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Seeding</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stalled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stalled Downloading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stalled Uploading</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TagFilterModel</name>
    <message>
        <source>All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Untagged</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TagFilterWidget</name>
    <message>
        <source>Add tag...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove tag</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove unused tags</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tag:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TorrentContentTreeView</name>
    <message>
        <source>New name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Renaming</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The name is empty or not allowed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The name must not contain a path separator.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TrackerFiltersList</name>
    <message>
        <source>All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trackerless</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TrackerListWidget</name>
    <message>
        <source>Add trackers...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy tracker URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit tracker URL...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Leeches</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>N/A</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not contacted yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not working</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove tracker</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Seeds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The tracker URL cannot be empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tier</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Times Downloaded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tracker URL:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tracker editing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Working</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TrackersAdditionDialog</name>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add trackers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>List of trackers to add (one per line):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No tracker entered</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TransferListDelegate</name>
    <message>
        <source>Allocating</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking resume data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Completed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading metadata</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Errored</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Missing Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moving</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Queued</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Seeding</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stalled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[F] Downloading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[F] Seeding</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TransferListFiltersWidget</name>
    <message>
        <source>Categories</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tags</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trackers</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TransferListModel</name>
    <message>
        <source>#</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Added On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Availability</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Category</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Completed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Completed On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Done</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Down Limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Down Speed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloaded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ETA</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last Activity</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last Seen Complete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ratio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ratio Limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remaining</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Seeds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Session Download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Session Upload</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status Icon</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tags</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time Active</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tracker</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Up Limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Up Speed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uploaded</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TransferListWidget</name>
    <message>
        <source>Add Tags</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic Torrent Management</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Category</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Category:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Comma-separated tags:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download first and last pieces first</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download in sequential order</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export .torrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Force Resume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Force reannounce</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Force recheck</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Limit download rate...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Limit share ratio...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Limit upload rate...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Location</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Category</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Queue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save path:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set location</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set location...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Super seeding mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tags</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torrent Download Speed Limiting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torrent Upload Speed Limiting</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpDownRatioDialog</name>
    <message>
        <source>Invalid number of minutes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid ratio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set a ratio or a number of minutes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set no share limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set share limit to</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torrent Upload/Download Ratio Limiting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use global share limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>minutes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ratio</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>confirmDeletionDlg</name>
    <message>
        <source>Also permanently delete the files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove torrent(s)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>downloadFromURL</name>
    <message>
        <source>Add Torrent Links</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download from URLs</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>misc</name>
    <message>
        <source>%1d %2h</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1h %2m</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1m</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>/s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt; 1m</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>B</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>EiB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GiB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>KiB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>KiB/s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MiB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PiB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TiB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
