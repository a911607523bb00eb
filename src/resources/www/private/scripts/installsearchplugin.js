'use strict';

// Installs a search plug-in from a web address or a file on the daemon's
// machine; the daemon does the fetching and checking.
document.addEventListener('DOMContentLoaded', () => {
    fwh.dialog.onSubmit(document.getElementById('dialogForm'), () => {
        const source = document.getElementById('newPluginPath').value.trim();
        if (source === '')
            throw new Error('FWH_TR(Invalid link)FWH_TR[CONTEXT=PluginSourceDlg]');
        // from views/: the host knows where the API is
        // a source refused on the spot is answered with the reason; the
        // plug-in manager watches for the outcome of the others
        return fwh.host.post('search/installPlugin', {sources: source}).then(() => source);
    });
});
