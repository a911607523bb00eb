// What every browser script needs: headless Chromium with the problems of a
// page collected (page errors, console errors, HTTP answers >= 400, JS
// dialogs), the line protocol with the test program on stdin/stdout, a
// login, and the closing PASSED/FAILED line.
import {createInterface} from 'node:readline';
import {chromium} from 'playwright-core';

export const TIMEOUT = Number(process.env.FWH_TIMEOUT_MS || 20000);

const lines = createInterface({input: process.stdin});
const nextLine = () => new Promise((resolve) => lines.once('line', resolve));

// Sends a request line to the test program and gives its answer.
export const ask = async (request) => {
    process.stdout.write(request + '\n');
    return nextLine();
};

export const problems = [];

export const check = (condition, message) => {
    if (!condition)
        throw new Error(message);
};

// Answers a test provokes on purpose: a predicate over (status, url).
const expectedFailures = [];
export const expectFailure = (predicate) => {
    expectedFailures.push(predicate);
    return () => expectedFailures.splice(expectedFailures.indexOf(predicate), 1);
};

export const launch = async () => {
    const browser = await chromium.launch({
        executablePath: process.env.FWH_CHROMIUM || '/usr/bin/chromium',
        headless: true,
        args: ['--no-sandbox'],
    });
    const context = await browser.newContext();
    const page = await context.newPage();
    page.setDefaultTimeout(TIMEOUT);
    const watch = (target) => {
        target.on('pageerror', (error) => problems.push('page error: ' + error.message));
        // failed requests are told by their answers below; the console repeats them
        target.on('console', (msg) => {
            if ((msg.type() === 'error') && !/^Failed to load resource/.test(msg.text()))
                problems.push('console error: ' + msg.text());
        });
        target.on('dialog', async (dialog) => {
            problems.push('dialog: ' + dialog.message());
            await dialog.dismiss();
        });
    };
    watch(page);
    context.on('response', (response) => {
        if ((response.status() >= 400) && !expectedFailures.some((p) => p(response.status(), response.url())))
            problems.push('HTTP ' + response.status() + ' for ' + response.url());
    });
    return {browser, context, page};
};

// Opens baseUrl and logs in when the login page comes.
export const login = async (page, baseUrl) => {
    if (baseUrl)
        await page.goto(baseUrl + '/');
    await page.waitForSelector('#loginform, #transferList');
    if (await page.$('#loginform')) {
        await page.fill('#username', process.env.FWH_USERNAME);
        await page.fill('#password', process.env.FWH_PASSWORD);
        await page.click('#login');
        await page.waitForSelector('#transferList');
    }
};

// Clicks a menu entry by its element id, opening its menu first.
export const clickMenu = async (page, entryId) => {
    await page.locator('#menubar > li', {has: page.locator('#' + entryId)}).locator('.menuTitle').click();
    await page.click('#' + entryId);
};

export const finish = async (browser) => {
    await browser.close();
    lines.close();
    for (const problem of problems)
        process.stdout.write('PROBLEM ' + problem + '\n');
    process.stdout.write(problems.length ? 'FAILED\n' : 'PASSED\n');
    process.exit(problems.length ? 1 : 0);
};
