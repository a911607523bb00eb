// The web UI for other clients than a scripted mouse: run by
// tst_frontendaccess with FWH_MODE "noscript" (a browser with JavaScript
// off at the login page), "access" (the main window through the
// accessibility tree and the keyboard; FWH_NAMES: the torrents, '|'-separated)
// or "dialogs" (the modal windows from the keyboard alone, and a name for
// every control of the pages and windows).
import {check, startBrowser} from './browsersession.mjs';

const env = process.env;
const {browser, page, run} = await startBrowser();

// Each step names itself in a failure.
const step = async (name, work) => {
    try {
        await work();
    }
    catch (error) {
        throw new Error(name + ': ' + error.message);
    }
};

const noScript = async () => {
    const context = await browser.newContext({javaScriptEnabled: false});
    const plain = await context.newPage();
    const requests = [];
    plain.on('request', (request) => requests.push(request));

    await step('the notice', async () => {
        await plain.goto(env.FWH_BASE_URL + '/');
        const notice = plain.getByRole('alert');
        await notice.waitFor();
        check(/JavaScript is turned off/.test(await notice.textContent()), 'the notice tells why: ' + await notice.textContent());
        check(await notice.isVisible(), 'the notice is shown');
    });

    // the answer would be a bare "Ok." and then a main page that cannot work
    await step('the form is not sent', async () => {
        await plain.fill('#username', env.FWH_USERNAME);
        await plain.fill('#password', env.FWH_PASSWORD);
        check(await plain.isDisabled('#login'), 'the button waits for the script');
        await plain.press('#password', 'Enter');
        await plain.waitForLoadState();
        check(!requests.some((r) => r.url().includes('/api/v2/auth/login')), 'no login was sent');
    });

    await step('never in a URL', async () => {
        const password = encodeURIComponent(env.FWH_PASSWORD);
        const leaking = requests.filter((r) => r.url().includes(env.FWH_PASSWORD) || r.url().includes(password)
            || r.url().includes('password='));
        check(leaking.length === 0, 'no URL holds the password: ' + leaking.map((r) => r.url()).join(', '));
        // logged in by other means: the main page says what it needs
        const answer = await context.request.post(env.FWH_BASE_URL + '/api/v2/auth/login'
            , {form: {username: env.FWH_USERNAME, password: env.FWH_PASSWORD}});
        check((await answer.text()) === 'Ok.', 'the login succeeds');
        const cookies = await context.cookies();
        check(cookies.some((c) => c.name === 'SID'), 'the session cookie is set');
        await plain.goto(env.FWH_BASE_URL + '/');
        check(await plain.locator('#menubar').count() === 1, 'the main page is served');
        check(/JavaScript is turned off/.test(await plain.getByRole('alert').first().textContent()), 'the main page says why it is dead');
    });
    await context.close();
};

const access = async () => {
    const names = env.FWH_NAMES.split('|');
    const grid = page.getByRole('grid', {name: 'Transfers'});
    const rowOf = (name) => grid.getByRole('row', {name});
    const selectedNames = () => grid.locator('[role="row"][aria-selected="true"] [data-column="name"]').allTextContents();

    await step('the grid', async () => {
        await page.goto(env.FWH_BASE_URL + '/');
        for (const name of names)
            await rowOf(name).waitFor();
        check(await grid.getAttribute('aria-rowcount') === String(names.length + 1), 'the row count holds the header');
        // the header row, then one row per torrent
        check(await grid.getByRole('row').count() === names.length + 1, 'rows: ' + await grid.getByRole('row').count());
        const cells = rowOf(names[0]).getByRole('gridcell');
        check(await cells.count() === await grid.getByRole('columnheader').count(), 'a cell under each column header');
        check(await rowOf(names[0]).getByRole('gridcell', {name: names[0], exact: true}).count() === 1
            , 'the name is a cell of its row');
        const indexes = await grid.locator('[role="row"]').evaluateAll((rows) => rows.map((r) => r.getAttribute('aria-rowindex')));
        check(JSON.stringify(indexes) === JSON.stringify(['1', '2', '3', '4']), 'row indexes: ' + indexes);
        // the status icon is a picture: its cell says the state in words
        for (const name of names) {
            const status = await rowOf(name).locator('[data-column="status"]').textContent();
            const icon = rowOf(name).locator('[data-column="state_icon"]');
            check(await rowOf(name).getByRole('gridcell', {name: status, exact: true}).and(icon).count() === 1
                , 'the status icon of ' + name + ' reads "' + status + '"');
        }
    });

    await step('sorting', async () => {
        const header = grid.getByRole('columnheader', {name: 'Name', exact: true});
        await header.click();
        check(await header.getAttribute('aria-sort') === 'ascending', 'sorted up');
        check(await grid.locator('[role="columnheader"][aria-sort]').count() === 1, 'one sorted column');
        const order = await grid.locator('[role="rowgroup"] [role="row"] [data-column="name"]').allTextContents();
        check(JSON.stringify(order) === JSON.stringify([...names].sort()), 'ascending order: ' + order);
        await header.click();
        check(await header.getAttribute('aria-sort') === 'descending', 'sorted down');
        await header.click();
    });

    const sorted = [...names].sort();
    await step('keyboard selection', async () => {
        await rowOf(sorted[0]).click();
        check(JSON.stringify(await selectedNames()) === JSON.stringify([sorted[0]]), 'the clicked row is selected');
        await page.keyboard.press('ArrowDown');
        check(JSON.stringify(await selectedNames()) === JSON.stringify([sorted[1]]), 'Down selects the second row');
        check(await grid.getByRole('row', {selected: true}).count() === 1, 'one row selected in the tree');
        check(await rowOf(sorted[1]).getAttribute('aria-selected') === 'true', 'the second row is selected');
        check(await rowOf(sorted[0]).getAttribute('aria-selected') === 'false', 'the first row is not');
        // the grid keeps the focus and points at the row, which shows it
        const current = await grid.getAttribute('aria-activedescendant');
        check(current === await rowOf(sorted[1]).getAttribute('id'), 'the active row is the second one');
        check(await page.evaluate(() => document.activeElement.id) === 'transferList', 'the grid has the focus');
        const outline = await rowOf(sorted[1]).evaluate((row) => getComputedStyle(row).outlineStyle);
        check(outline !== 'none', 'the focused row is marked: ' + outline);

        await page.keyboard.press('End');
        check(JSON.stringify(await selectedNames()) === JSON.stringify([sorted[2]]), 'End: the last row');
        await page.keyboard.press('Shift+Home');
        check((await selectedNames()).length === 3, 'Shift+Home: the range');
        await page.keyboard.press('PageDown');
        check(JSON.stringify(await selectedNames()) === JSON.stringify([sorted[2]]), 'PageDown: as far as there are rows');
        await page.keyboard.press('Control+ArrowUp');
        await page.keyboard.press('Control+Space');
        check(JSON.stringify((await selectedNames()).sort()) === JSON.stringify([sorted[1], sorted[2]]), 'Ctrl+Space adds a row');
        await page.keyboard.press('Home');
        await page.keyboard.press('Space');
        check(JSON.stringify(await selectedNames()) === JSON.stringify([sorted[0]]), 'Space selects the current row');
    });

    await step('context menu from the keyboard', async () => {
        await page.keyboard.press('Shift+F10');
        const menu = page.getByRole('menu');
        await menu.waitFor();
        const focused = () => page.evaluate(() => document.activeElement.textContent);
        check(await focused() === 'Resume', 'the first entry has the focus: ' + await focused());
        await page.keyboard.press('ArrowDown');
        check(await focused() === 'Pause', 'Down: the next entry: ' + await focused());
        await page.keyboard.press('Escape');
        await menu.waitFor({state: 'detached'});
        check(await page.evaluate(() => document.activeElement.id) === 'transferList', 'the focus goes back to the grid');
    });

    await step('the content and trackers grids', async () => {
        await page.click('#PropFilesLink');
        const files = page.getByRole('treegrid');
        const file = files.getByRole('row', {name: 'content-'});
        await file.waitFor();
        check(await files.getByRole('columnheader', {name: 'Download Priority'}).count() === 1, 'the files have column headers');
        await files.focus();
        await page.keyboard.press('ArrowDown');
        check(await file.getAttribute('aria-selected') === 'true', 'Down selects the file');
        check(await file.getAttribute('aria-level') === '1', 'a file at the top level');

        await page.click('#PropTrackersLink');
        const trackers = page.locator('#trackersTable');
        await trackers.getByRole('row', {name: '** [DHT] **'}).waitFor();
        check(await trackers.getAttribute('role') === 'grid', 'the trackers are a grid');
        check(await trackers.getByRole('columnheader').count() > 3, 'with column headers');
    });
    await step('the File menu from the keyboard', async () => {
        const file = page.getByRole('menuitem', {name: 'File', exact: true});
        await file.focus();
        await page.keyboard.press('Enter');
        const menu = page.getByRole('menu');
        await menu.waitFor();
        check(await file.getAttribute('aria-expanded') === 'true', 'the File menu is expanded');
        const addFile = menu.getByRole('menuitem', {name: 'Add Torrent File...'});
        check(await addFile.evaluate((e) => e === document.activeElement), 'its first entry has the focus');
        await page.keyboard.press('ArrowDown');
        check(await menu.getByRole('menuitem', {name: 'Add Torrent Link...'}).evaluate((e) => e === document.activeElement)
            , 'Down moves to the next entry');
        await page.keyboard.press('ArrowRight');
        const edit = page.getByRole('menuitem', {name: 'Edit', exact: true});
        check(await edit.getAttribute('aria-expanded') === 'true', 'Right opens the next menu');
        check(await file.getAttribute('aria-expanded') === 'false', 'and closes this one');
        await page.keyboard.press('Escape');
        await menu.waitFor({state: 'hidden'});
        check(await edit.evaluate((e) => e === document.activeElement), 'Escape goes back to the menu title');
        // Enter on an entry runs it: the add-links dialog
        await page.keyboard.press('ArrowLeft');
        await page.keyboard.press('ArrowDown');
        await page.keyboard.press('ArrowDown');
        await page.keyboard.press('Enter');
        await page.waitForSelector('[id$="_iframe"]');
    });

};

// Where the focus is, looked for inside frames: the frames' ids on the way,
// the element, and whether the element the main page holds is in a dialog.
const focusNow = () => page.evaluate(() => {
    const frames = [];
    const outer = document.activeElement;
    let element = outer;
    while (element && (element.tagName === 'IFRAME') && element.contentDocument) {
        frames.push(element.id);
        element = element.contentDocument.activeElement;
    }
    return {
        frames, tag: element ? element.tagName : '', id: (element && element.id) || ''
        , role: (element && element.getAttribute('role')) || '', text: element ? element.textContent.trim().slice(0, 60) : ''
        , label: (element && element.getAttribute('aria-label')) || ''
        , inDialog: !!(outer && outer.closest('[role="dialog"]')),
    };
});
const describeFocus = (focus) => JSON.stringify(focus);

// Controls, menus, windows and whatever takes the focus without an
// accessible name, from the browser's own accessibility tree of one frame
// (by its URL ending).
const CONTROLS = new Set(['button', 'checkbox', 'combobox', 'listbox', 'link', 'menuitem', 'menuitemcheckbox', 'radio'
    , 'searchbox', 'slider', 'spinbutton', 'switch', 'tab', 'textbox', 'menu', 'dialog', 'grid', 'treegrid', 'tree'
    , 'Iframe']);
let cdp = null;
const unnamed = async (urlEnd) => {
    if (!cdp) {
        cdp = await page.context().newCDPSession(page);
        await cdp.send('DOM.enable');
        await cdp.send('Accessibility.enable');
    }
    const frames = [];
    const walk = (tree) => {
        frames.push(tree.frame);
        for (const child of tree.childFrames || [])
            walk(child);
    };
    walk((await cdp.send('Page.getFrameTree')).frameTree);
    const frame = frames.find((f) => f.url.replace(/[?#].*$/, '').endsWith(urlEnd));
    check(frame, 'a frame for ' + urlEnd + ' in ' + frames.map((f) => f.url).join(', '));
    const {nodes} = await cdp.send('Accessibility.getFullAXTree', {frameId: frame.id});
    const found = [];
    for (const node of nodes) {
        if (node.ignored || !node.role)
            continue;
        const role = String(node.role.value);
        const focusable = (node.properties || []).some((p) => (p.name === 'focusable') && p.value.value);
        const named = node.name && String(node.name.value).trim();
        // a list's empty choice ("no category") is named by its list
        if (named || (role === 'RootWebArea') || (role === 'option') || !(focusable || CONTROLS.has(role)))
            continue;
        let what = role;
        if (node.backendDOMNodeId) {
            const {node: dom} = await cdp.send('DOM.describeNode', {backendNodeId: node.backendDOMNodeId});
            const attributes = dom.attributes || [];
            const attribute = (name) => {
                const at = attributes.indexOf(name);
                return (at >= 0) ? attributes[at + 1] : '';
            };
            what += ' <' + dom.localName + ' id="' + attribute('id') + '" class="' + attribute('class')
                + '" data-pref="' + attribute('data-pref') + '">';
        }
        found.push(what);
    }
    return found;
};

const dialogs = async () => {
    const dialog = page.getByRole('dialog', {name: 'Options'});
    const tools = page.getByRole('menuitem', {name: 'Tools', exact: true});
    const options = page.frameLocator('#preferencesPage_iframe');
    const saved = [];
    page.on('request', (request) => {
        if (request.url().endsWith('/api/v2/app/setPreferences'))
            saved.push(JSON.parse(new URLSearchParams(request.postData()).get('json')));
    });

    // Tools > Options... from the keyboard: the menu bar's first title
    // takes the first Tab of the page.
    const openOptions = async () => {
        await tools.focus();
        await page.keyboard.press('Enter');
        const entry = page.getByRole('menu', {name: 'Tools'}).getByRole('menuitem', {name: 'Options...'});
        check(await entry.evaluate((e) => e === document.activeElement), 'the Tools menu has Options... first');
        await page.keyboard.press('Enter');
        await dialog.waitFor();
        await options.locator('form.loaded').waitFor();
    };

    await step('the menus are named', async () => {
        await page.goto(env.FWH_BASE_URL + '/');
        await page.waitForLoadState('load');
        await page.getByRole('grid', {name: 'Transfers'}).getByRole('row', {name: env.FWH_NAMES.split('|')[0]}).waitFor();
        await page.keyboard.press('Tab');
        check((await focusNow()).text === 'File', 'the first Tab reaches the File menu: ' + describeFocus(await focusNow()));
        for (const name of ['File', 'Edit', 'View', 'Tools', 'Help']) {
            await page.keyboard.press('Enter');
            const menu = page.getByRole('menu', {name, exact: true});
            await menu.waitFor();
            check(await menu.getByRole('menuitem').count() > 0, 'the ' + name + ' menu has its entries');
            await page.keyboard.press('Escape');
            await menu.waitFor({state: 'hidden'});
            await page.keyboard.press('ArrowRight');
        }
        await page.getByRole('grid', {name: 'Transfers'}).focus();
        await page.keyboard.press('Home');
        await page.keyboard.press('Shift+F10');
        const menu = page.getByRole('menu', {name: 'Transfers'});
        await menu.waitFor();
        await menu.getByRole('menuitem', {name: 'Category', exact: true}).focus();
        await page.keyboard.press('ArrowRight');
        const category = page.getByRole('menu', {name: 'Category', exact: true});
        check(await category.count() === 1, 'the submenu is named by its entry');
        await page.keyboard.press('Escape');
        await page.keyboard.press('Escape');
        await menu.waitFor({state: 'detached'});
    });

    await step('the Options window from the keyboard', async () => {
        await openOptions();
        check(await dialog.getAttribute('aria-modal') === 'true', 'the window is modal');
        const focus = await focusNow();
        check(focus.inDialog && (focus.frames[0] === 'preferencesPage_iframe'), 'the focus is in the window: ' + describeFocus(focus));
        check((focus.role === 'tab') && (focus.text === 'Downloads'), 'on the selected tab: ' + describeFocus(focus));
        const tabs = options.getByRole('tablist').getByRole('tab');
        const names = await tabs.allTextContents();
        check(JSON.stringify(names) === JSON.stringify(['Downloads', 'Connection', 'Speed', 'BitTorrent', 'RSS', 'Web UI', 'Advanced'])
            , 'the seven tabs: ' + names);
        // one tab in the Tab order, the arrows go through all of them
        check(await options.locator('[role="tab"][tabindex="0"]').count() === 1, 'one tab takes Tab');
        for (let i = 1; i <= names.length; ++i) {
            await page.keyboard.press('ArrowRight');
            const name = names[i % names.length];
            const tab = options.getByRole('tab', {name, exact: true});
            check((await focusNow()).text === name, 'Right reaches ' + name + ': ' + describeFocus(await focusNow()));
            check(await tab.getAttribute('aria-selected') === 'true', name + ' is selected');
            const panel = options.getByRole('tabpanel', {name, exact: true});
            check(await panel.isVisible(), 'the panel of ' + name + ' is shown');
            check(await panel.getAttribute('id') === await tab.getAttribute('aria-controls'), name + ' controls its panel');
            check(await options.getByRole('tabpanel').count() === 1, 'one panel shown');
        }
        await page.keyboard.press('End');
        check((await focusNow()).text === 'Advanced', 'End: the last tab');
        await page.keyboard.press('Home');
        check((await focusNow()).text === 'Downloads', 'Home: the first tab');
        await page.keyboard.press('ArrowLeft');
        await page.keyboard.press('ArrowLeft');
        await page.keyboard.press('ArrowLeft');
        await page.keyboard.press('ArrowLeft');
        await page.keyboard.press('ArrowLeft');
        check((await focusNow()).text === 'Speed', 'Left goes back round: ' + describeFocus(await focusNow()));

        // into the panel, a value typed, then on to Save; the focus never leaves the window
        await page.keyboard.press('Tab');
        const upload = await focusNow();
        check(upload.tag === 'INPUT', 'Tab goes into the panel: ' + describeFocus(upload));
        await page.keyboard.press('Control+A');
        await page.keyboard.type('321');
        for (let i = 0; ; ++i) {
            check(i < 200, 'Save is reached');
            const focus = await focusNow();
            check(focus.inDialog, 'Tab stays in the window: ' + describeFocus(focus));
            if (focus.id === 'savePreferences')
                break;
            await page.keyboard.press('Tab');
        }
        await page.keyboard.press('Enter');
        await dialog.waitFor({state: 'detached'});
        check(saved.length === 1 && saved[0].up_limit === 321 * 1024, 'the typed limit is saved: ' + JSON.stringify(saved));
        check(await tools.evaluate((e) => e === document.activeElement), 'the focus is back on the menu: '
            + describeFocus(await focusNow()));
    });

    await step('Tab goes round inside the window', async () => {
        await openOptions();
        const start = await focusNow();
        let closeButton = false;
        for (let i = 0; ; ++i) {
            check(i < 300, 'Tab comes round to where it started');
            await page.keyboard.press('Tab');
            const focus = await focusNow();
            check(focus.inDialog, 'Tab stays in the window: ' + describeFocus(focus));
            closeButton = closeButton || (focus.label === 'Close');
            if (JSON.stringify(focus) === JSON.stringify(start))
                break;
        }
        check(closeButton, 'the close button is on the way');
        await page.keyboard.press('Shift+Tab');
        check((await focusNow()).label === 'Close', 'Shift+Tab: the close button');
        await page.keyboard.press('Shift+Tab');
        check((await focusNow()).id === 'cancelPreferences', 'Shift+Tab from it: the last control: ' + describeFocus(await focusNow()));
        // nothing under the window takes a click or the focus
        await page.evaluate(() => document.getElementById('transferList').focus());
        check((await focusNow()).inDialog, 'the list under the window takes no focus');
    });

    await step('Escape closes the window', async () => {
        await page.keyboard.press('Escape');
        await dialog.waitFor({state: 'detached'});
        check(await tools.evaluate((e) => e === document.activeElement), 'the focus is back on the menu: '
            + describeFocus(await focusNow()));
        check(!(await page.locator('[inert]').count()), 'the page is usable again');
        // from the close button too
        await openOptions();
        await page.getByRole('button', {name: 'Close', exact: true}).focus();
        await page.keyboard.press('Escape');
        await dialog.waitFor({state: 'detached'});
        check(await tools.evaluate((e) => e === document.activeElement), 'the focus is back after Escape on the title bar');
    });

    await step('every control has a name', async () => {
        // the main page, every tab of the two tabbed windows and the add dialogs
        const missing = [];
        missing.push(...(await unnamed('/')).map((what) => 'main page: ' + what));
        await openOptions();
        const tabs = await options.getByRole('tab').allTextContents();
        for (const name of tabs) {
            await options.getByRole('tab', {name, exact: true}).click();
            // the controls switched off show too
            await options.locator('#preferencesForm').evaluate((form) => {
                for (const control of form.querySelectorAll(':disabled'))
                    control.disabled = false;
                for (const control of form.querySelectorAll('[hidden]:not(.prefTab)'))
                    control.hidden = false;
            });
            missing.push(...(await unnamed('/views/preferences.html')).map((what) => 'Options, ' + name + ': ' + what));
        }
        // two fields behind one label
        await options.getByRole('tab', {name: 'Speed', exact: true}).click();
        for (const name of ['From: hours', 'From: minutes', 'To: hours', 'To: minutes'])
            check(await options.getByRole('spinbutton', {name, exact: true}).count() === 1, 'a field named ' + name);
        await page.keyboard.press('Escape');
        for (const [entry, id, url] of [['aboutLink', 'aboutPage', '/views/about.html'], ['downloadLink', 'downloadPage', '/download.html']
            , ['uploadLink', 'uploadPage', '/upload.html'], ['statisticsLink', 'statisticsPage', '/views/statistics.html']]) {
            await page.evaluate((link) => document.getElementById(link).click(), entry);
            await page.frameLocator('#' + id + '_iframe').locator('body[data-window-id="' + id + '"]').waitFor();
            await page.waitForFunction((frameId) => document.getElementById(frameId).contentDocument.readyState === 'complete'
                , id + '_iframe');
            missing.push(...(await unnamed(url)).map((what) => id + ': ' + what));
            await page.keyboard.press('Escape');
        }
        // the other windows, opened the way their menus open them
        const hash = await page.evaluate(() => [...window.fwh.client.table().rows.keys()][0]);
        for (const url of ['setlocation.html?hashes=' + hash + '&path=/tmp', 'rename.html?hash=' + hash + '&name=x'
            , 'downloadlimit.html?hashes=' + hash, 'uploadlimit.html?hashes=' + hash
            , 'shareratio.html?hashes=' + hash + '&ratio=-2&minutes=-2', 'confirmdeletion.html?hashes=' + hash
            , 'newcategory.html?action=create', 'newtag.html?action=create', 'addpeers.html?hash=' + hash
            , 'addtrackers.html?hash=' + hash, 'edittracker.html?hash=' + hash + '&url=http%3A%2F%2F127.0.0.1%2Fa'
            , 'rename_file.html?hash=' + hash + '&path=a&isFolder=false', 'newfeed.html', 'newfolder.html'
            , 'rename_feed.html?oldPath=a', 'newrule.html', 'rename_rule.html?rule=a', 'views/rssDownloader.html'
            , 'views/installsearchplugin.html']) {
            const id = url.replace(/[?#].*$/, '').replace(/^.*\//, '').replace(/\.html$/, '') + 'Page';
            await page.evaluate(([windowId, address]) => window.fwh.Window.show({id: windowId, title: windowId, url: address})
                , [id, url]);
            await page.waitForFunction((frameId) => document.getElementById(frameId).contentDocument.readyState === 'complete'
                , id + '_iframe');
            missing.push(...(await unnamed('/' + url.replace(/[?#].*$/, ''))).map((what) => id + ': ' + what));
            await page.evaluate(() => window.fwh.Window.closeAll());
        }
        // the Search and RSS tabs
        for (const [entry, url] of [['showSearchEngine', '/views/search.html'], ['showRssReader', '/views/rss.html']]) {
            await page.evaluate((link) => document.getElementById(link).click(), entry);
            const frame = page.frameLocator('#' + ((entry === 'showRssReader') ? 'rss' : 'search') + 'TabFrame');
            await frame.locator('body.tabViewPage').waitFor();
            await page.waitForLoadState('load');
            missing.push(...(await unnamed(url)).map((what) => url + ': ' + what));
        }
        check(missing.length === 0, 'without a name:\n' + missing.join('\n'));
    });

    await step('a window opened from a tab\'s page', async () => {
        // the RSS tab is shown: its page opens the window in the main page
        const button = page.frameLocator('#rssTabFrame').getByRole('button', {name: 'New subscription', exact: true});
        await button.focus();
        await page.keyboard.press('Enter');
        const feed = page.getByRole('dialog', {name: 'Please type a RSS feed URL'});
        await feed.waitFor();
        await page.waitForFunction(() => document.activeElement.tagName === 'IFRAME');
        const inside = await focusNow();
        check(inside.inDialog && (inside.tag === 'INPUT'), 'the focus is in the window\'s field: ' + describeFocus(inside));
        await page.keyboard.press('Escape');
        await feed.waitFor({state: 'detached'});
        const back = await focusNow();
        check((back.frames[0] === 'rssTabFrame') && (back.id === 'newFeedButton'), 'the focus is back in the tab: '
            + describeFocus(back));
    });
};

await run(async () => {
    if (env.FWH_MODE === 'noscript')
        await noScript();
    else if (env.FWH_MODE === 'dialogs')
        await dialogs();
    else
        await access();
});
