// The web UI for other clients than a scripted mouse: run by
// tst_frontendaccess with FWH_MODE "noscript" (a browser with JavaScript
// off at the login page) or "access" (the main window through the
// accessibility tree and the keyboard; FWH_NAMES: the torrents, '|'-separated).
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

await run(async () => {
    if (env.FWH_MODE === 'noscript')
        await noScript();
    else
        await access();
});
